#include "svc/purchases/supplier_ledger.h"

#include <algorithm>

#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"
#include "svc/purchases/supplier_record.h"

namespace tillane {

int64_t supplier_balance(db::Db& db, const std::string& supplier_id) {
  auto& st = db.cached("SELECT COALESCE(SUM(amount), 0) FROM supplier_ledger WHERE supplier_id = ?1");
  st.bind_all(supplier_id);
  st.step();
  int64_t v = st.i64(0);
  st.reset();
  return v;
}

std::vector<LedgerEntry> supplier_ledger(db::Db& db, const std::string& supplier_id) {
  auto& st = db.cached(R"sql(SELECT l.id, l.created_at, l.kind, l.amount, COALESCE(l.note, l.due_date), u.name
FROM supplier_ledger l LEFT JOIN users u ON u.id = l.user_id
WHERE l.supplier_id = ?1 ORDER BY l.created_at, l.rowid)sql");
  auto rows = with_running_balance(load_ledger_rows(st, supplier_id));
  std::reverse(rows.begin(), rows.end());
  return rows;
}

Json get_supplier(db::Db& db, const std::string& id) {
  Json j = Json::object();
  j["supplier"] = supplier_json(load_supplier(db, id));
  serialize_ledger(j, supplier_ledger(db, id));
  return j;
}

void check_supplier_payment_amount(int64_t amount) {
  if (amount < 1) fail_invalid("Enter the amount paid.");
  if (amount > kMaxMoney) fail_invalid("A payment can't be more than Rs " + fmt_rupees(kMaxMoney) + ".");
}

int64_t pay_supplier_tx(db::Db& db, const Session& session, const std::string& device_id,
                        const SupplierPaymentInput& in) {
  check_supplier_payment_amount(in.amount);
  if (!text_within(in.note, kMaxNoteLength)) fail_invalid(too_long("The note", kMaxNoteLength));
  db::Tx tx(db);
  auto name = db.opt_text("SELECT name FROM suppliers WHERE id = ?1", in.supplier_id);
  if (!name) throw AppError::no_rows();

  const char* label = in.method == "cash" ? "cash" : in.method == "cheque" ? "cheque" : "bank transfer";
  std::string note = std::string("Payment · ") + label;
  if (auto extra = trim_opt(in.note)) note += " · " + *extra;
  std::string now = now_rfc3339();
  db.run(
      "INSERT INTO supplier_ledger (id, supplier_id, kind, amount, ref_type, note, user_id, created_at) "
      "VALUES (?1, ?2, 'payment', ?3, ?4, ?5, ?6, ?7)",
      new_id(), in.supplier_id, -in.amount, in.method, note, session.user_id, now);
  if (in.method == "cash")
    db.run(
        "INSERT INTO cash_movements (id, shift_id, kind, amount, ref_type, ref_id, note, user_id, created_at) "
        "VALUES (?1, ?2, 'supplier_payment', ?3, 'supplier', ?4, ?5, ?6, ?7)",
        new_id(), session.shift_id, -in.amount, in.supplier_id, "Paid " + *name, session.user_id, now);
  int64_t balance = supplier_balance(db, in.supplier_id);
  write_audit(db, session, device_id, "supplier_payment", "supplier", in.supplier_id,
              "Paid Rs " + rupees_shortest(in.amount) + " to " + *name);
  tx.commit();
  return balance;
}

}  // namespace tillane
