#include "svc/customers/customer_save.h"

#include "base/limits.h"
#include "base/phone.h"
#include "base/text.h"
#include "db/clock.h"
#include "svc/setup/permissions.h"

namespace tillane {

CustomerInput decode_customer_input(const Json& v) {
  RecordReader r(v, "CustomerInput",
                 {"id", "name", "phone", "allergies", "tags", "creditAllowed", "priceTier", "notes", "openingBalance"});
  CustomerInput in;
  in.id = r.opt_text("id");
  in.name = r.text("name");
  in.phone = r.opt_text("phone");
  in.allergies = r.opt_text("allergies");
  in.tags = r.list("tags", [](const Json& e) { return json_text(e); });
  in.credit_allowed = r.boolean_or("creditAllowed", false);
  in.price_tier = r.opt_text("priceTier");
  in.notes = r.opt_text("notes");
  in.opening_balance = r.opt_int("openingBalance");
  return in;
}

Customer save_customer_tx(db::Db& db, const Session& session, const std::string& device_id,
                          const CustomerInput& in, PhoneCheck phone_check) {
  bool adding = !in.id.has_value();
  if (adding)
    require_perm(session, Perm::sell, "add customers");
  else
    require_perm(session, Perm::customers, "edit customers");

  std::string name = trim(in.name);
  if (name.empty()) fail_invalid("Add the customer's name.");
  if (!text_within(name, kMaxNameLength)) fail_invalid(too_long("The customer's name", kMaxNameLength));
  if (!text_within(in.phone, kMaxNameLength)) fail_invalid(too_long("The phone number", kMaxNameLength));
  if (!text_within(in.allergies, kMaxNoteLength)) fail_invalid(too_long("Allergies", kMaxNoteLength));
  if (!text_within(in.notes, kMaxNoteLength)) fail_invalid(too_long("Notes", kMaxNoteLength));
  for (const auto& tag : in.tags)
    if (!text_within(tag, kMaxNameLength)) fail_invalid(too_long("A tag", kMaxNameLength));

  std::optional<std::string> phone = trim_opt(in.phone);
  if (phone) {
    if (phone_digit_count(*phone) < 7) fail_invalid("The phone number looks too short.");
    if (phone_check == PhoneCheck::Scan || !adding) {
      std::string key = phone_key(*phone);
      auto& st = db.cached("SELECT name FROM customers WHERE phone_key(phone) = ?1 AND id <> ?2 AND active = 1");
      st.bind_all(key, in.id.value_or(""));
      if (st.step()) {
        std::string other = st.text(0);
        st.reset();
        fail_invalid(*phone + " already belongs to " + other + ".");
      }
      st.reset();
    }
  }

  bool manager = can(session, Perm::customers);
  std::string tier = "retail";
  if (in.price_tier && *in.price_tier == "wholesale") {
    if (!manager) fail_invalid("Only managers can give a customer wholesale prices.");
    tier = "wholesale";
  }
  bool opening = adding && manager && in.opening_balance && *in.opening_balance != 0;
  if (opening && !money_in_range(*in.opening_balance))
    fail_invalid("The opening balance can't be more than Rs " + fmt_rupees(kMaxMoney) + ".");

  std::string tags = Json(in.tags).dump();
  auto allergies = trim_opt(in.allergies);
  auto notes = trim_opt(in.notes);

  db::Tx tx(db);
  std::string now = now_rfc3339();
  std::string id = in.id.value_or(new_id());
  if (!adding) {
    int64_t changed = db.run(
        "UPDATE customers SET name = ?2, phone = ?3, allergies = ?4, tags = ?5, credit_allowed = ?6, price_tier = ?7, "
        "notes = ?8, updated_at = ?9 WHERE id = ?1",
        id, name, phone, allergies, tags, in.credit_allowed, tier, notes, now);
    if (changed == 0) fail_invalid("This customer no longer exists.");
    write_audit(db, session, device_id, "customer_update", "customer", id, "Edited customer " + name);
  } else {
    db.run(
        "INSERT INTO customers(id, name, phone, allergies, tags, credit_allowed, price_tier, notes, active, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, ?9)",
        id, name, phone, allergies, tags, in.credit_allowed && manager, tier, notes, now);
    if (opening)
      db.run(
          "INSERT INTO customer_ledger(id, customer_id, kind, amount, note, user_id, created_at) "
          "VALUES (?1, ?2, 'opening', ?3, 'Opening balance', ?4, ?5)",
          new_id(), id, *in.opening_balance, session.user_id, now);
    write_audit(db, session, device_id, "customer_create", "customer", id, "Added customer " + name);
  }
  tx.commit();
  return load_customer(db, id);
}

}  // namespace tillane
