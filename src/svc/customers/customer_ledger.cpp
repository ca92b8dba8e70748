#include "svc/customers/customer_ledger.h"

#include <algorithm>

#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"

namespace tillane {

int64_t customer_balance(db::Db& db, const std::string& customer_id) {
  auto& st = db.cached("SELECT COALESCE(SUM(amount), 0) FROM customer_ledger WHERE customer_id = ?1");
  st.bind_all(customer_id);
  st.step();
  int64_t v = st.i64(0);
  st.reset();
  return v;
}

std::vector<LedgerEntry> load_ledger_rows(db::Stmt& st, const std::string& param) {
  st.bind_all(param);
  std::vector<LedgerEntry> out;
  while (st.step()) {
    LedgerEntry e;
    e.id = st.text(0);
    e.created_at = st.text(1);
    e.kind = st.text(2);
    e.amount = st.i64(3);
    e.note = st.opt_text(4);
    e.user_name = st.opt_text(5);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<LedgerEntry> with_running_balance(std::vector<LedgerEntry> rows) {
  int64_t total = 0;
  for (auto& e : rows) {
    total += e.amount;
    e.balance = total;
  }
  return rows;
}

void serialize_ledger(Json& object, const std::vector<LedgerEntry>& entries) {
  Json a = Json::array();
  for (const auto& e : entries) {
    Json o = Json::object();
    o["id"] = e.id;
    o["createdAt"] = e.created_at;
    o["kind"] = e.kind;
    o["amount"] = e.amount;
    o["note"] = json_or_null(e.note);
    o["balance"] = e.balance;
    o["userName"] = json_or_null(e.user_name);
    a.push_back(std::move(o));
  }
  object["ledger"] = std::move(a);
}

std::vector<LedgerEntry> customer_ledger(db::Db& db, const std::string& customer_id) {
  auto& st = db.cached(R"sql(SELECT l.id, l.created_at, l.kind, l.amount, l.note, u.name
FROM customer_ledger l LEFT JOIN users u ON u.id = l.user_id
WHERE l.customer_id = ?1 ORDER BY l.created_at, l.rowid)sql");
  auto rows = with_running_balance(load_ledger_rows(st, customer_id));
  std::reverse(rows.begin(), rows.end());
  return rows;
}

void check_payment_amount(int64_t amount) {
  if (amount <= 0) fail_invalid("Enter the amount received.");
  if (amount > kMaxMoney) fail_invalid("A payment can't be more than Rs " + fmt_rupees(kMaxMoney) + ".");
}

int64_t receive_customer_payment(db::Db& db, const Session& session, const std::string& device_id,
                                 const PaymentInput& in) {
  check_payment_amount(in.amount);
  if (!text_within(in.note, kMaxNoteLength)) fail_invalid(too_long("The note", kMaxNoteLength));
  db::Tx tx(db);
  auto name = db.opt_text("SELECT name FROM customers WHERE id = ?1", in.customer_id);
  if (!name) throw AppError::no_rows();

  std::string note = in.method == "cash"     ? "Payment received · cash"
                     : in.method == "bank"   ? "Payment received · bank transfer"
                     : in.method == "wallet" ? "Payment received · JazzCash / Easypaisa"
                                             : "Payment received";
  if (auto extra = trim_opt(in.note)) note += " · " + *extra;

  db.run(
      "INSERT INTO customer_ledger(id, customer_id, kind, amount, ref_type, note, user_id, created_at) "
      "VALUES (?1, ?2, 'payment', ?3, ?4, ?5, ?6, ?7)",
      new_id(), in.customer_id, -in.amount, in.method, note, session.user_id, now_rfc3339());
  if (in.method == "cash")
    db.run(
        "INSERT INTO cash_movements(id, shift_id, kind, amount, ref_type, ref_id, note, user_id, created_at) "
        "VALUES (?1, ?2, 'customer_payment', ?3, 'customer', ?4, ?5, ?6, ?7)",
        new_id(), session.shift_id, in.amount, in.customer_id, "Received from " + *name, session.user_id,
        now_rfc3339());
  int64_t balance = customer_balance(db, in.customer_id);
  write_audit(db, session, device_id, "customer_payment", "customer", in.customer_id,
              "Received Rs " + rupees_shortest(in.amount) + " from " + *name);
  tx.commit();
  return balance;
}

}  // namespace tillane
