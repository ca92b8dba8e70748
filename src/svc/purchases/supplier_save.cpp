#include "svc/purchases/supplier_save.h"

#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {
const std::vector<std::string> kSupplierFields = {"id",        "name",  "phone", "contactPerson", "address",
                                                  "termsDays", "notes", "openingBalance"};
}  // namespace

SupplierInput decode_supplier_input(const Json& v) {
  RecordReader r(v, "SupplierInput", kSupplierFields);
  const Json* terms = nullptr;
  if (v.is_object() && v.contains("termsDays")) terms = &v.at("termsDays");
  if (v.is_array() && v.size() > 5) terms = &v[5];
  if (terms && terms->is_null()) throw DecodeError("termsDays: invalid type: null, expected i64");

  SupplierInput in;
  in.id = r.opt_text("id");
  in.name = r.text("name");
  in.phone = r.opt_text("phone");
  in.contact_person = r.opt_text("contactPerson");
  in.address = r.opt_text("address");
  in.terms_days = r.int_or("termsDays", 0);
  in.notes = r.opt_text("notes");
  in.opening_balance = r.opt_int("openingBalance");
  return in;
}

std::string save_supplier_tx(db::Db& db, const Session& session, const std::string& device_id,
                             const SupplierInput& in) {
  require_perm(session, Perm::suppliers, "add or edit suppliers");
  std::string name = trim(in.name);
  if (name.empty()) fail_invalid("Add the supplier's name.");
  if (!text_within(name, kMaxNameLength)) fail_invalid(too_long("The supplier's name", kMaxNameLength));
  if (!text_within(in.phone, kMaxNameLength) || !text_within(in.contact_person, kMaxNameLength))
    fail_invalid(too_long("The phone and the contact person", kMaxNameLength));
  if (!text_within(in.address, kMaxNoteLength)) fail_invalid(too_long("The address", kMaxNoteLength));
  if (!text_within(in.notes, kMaxNoteLength)) fail_invalid(too_long("Notes", kMaxNoteLength));
  bool adding = !in.id.has_value();
  bool opening = adding && in.opening_balance && *in.opening_balance != 0;
  if (opening && !money_in_range(*in.opening_balance))
    fail_invalid("The opening balance can't be more than Rs " + fmt_rupees(kMaxMoney) + ".");

  db::Tx tx(db);
  std::string now = now_rfc3339();
  std::string id = in.id.value_or(new_id());
  auto phone = trim_opt(in.phone);
  auto contact = trim_opt(in.contact_person);
  auto address = trim_opt(in.address);
  auto notes = trim_opt(in.notes);
  int64_t terms = in.terms_days > 0 ? in.terms_days : 0;
  if (!adding) {
    int64_t changed = db.run(
        "UPDATE suppliers SET name = ?2, phone = ?3, contact_person = ?4, address = ?5, terms_days = ?6, "
        "notes = ?7, updated_at = ?8 WHERE id = ?1",
        id, name, phone, contact, address, terms, notes, now);
    if (changed == 0) fail_invalid("This supplier no longer exists.");
  } else {
    db.run(
        "INSERT INTO suppliers (id, name, phone, contact_person, address, terms_days, notes, active, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8, ?8)",
        id, name, phone, contact, address, terms, notes, now);
    if (opening)
      db.run(
          "INSERT INTO supplier_ledger (id, supplier_id, kind, amount, note, user_id, created_at) "
          "VALUES (?1, ?2, 'opening', ?3, 'Opening balance', ?4, ?5)",
          new_id(), id, *in.opening_balance, session.user_id, now);
  }
  write_audit(db, session, device_id, "supplier_save", "supplier", id, "Saved supplier " + name);
  tx.commit();
  return id;
}

}  // namespace tillane
