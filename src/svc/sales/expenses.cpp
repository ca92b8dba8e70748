#include "svc/sales/expenses.h"

#include "base/dates.h"
#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"
#include "svc/setup/permissions.h"

namespace tillane {

Expense decode_expense(const Json& v) {
  RecordReader r(v, "Expense", {"id", "date", "category", "description", "amount", "paidFrom", "userName"});
  Expense e;
  e.id = r.opt_text("id");
  e.date = r.text("date");
  e.category = r.text("category");
  e.description = r.opt_text("description");
  e.amount = r.integer("amount");
  e.paid_from = r.text("paidFrom");
  e.user_name = r.opt_text("userName");
  return e;
}

Json expense_json(const Expense& e) {
  Json j = Json::object();
  j["id"] = json_or_null(e.id);
  j["date"] = e.date;
  j["category"] = e.category;
  j["description"] = json_or_null(e.description);
  j["amount"] = e.amount;
  j["paidFrom"] = e.paid_from;
  j["userName"] = json_or_null(e.user_name);
  return j;
}

std::vector<Expense> list_expenses(db::Db& db, const std::string& month) {
  auto& st = db.cached(R"sql(
SELECT e.id, e.date, e.category, e.description, e.amount, e.paid_from, u.name
FROM expenses e LEFT JOIN users u ON u.id = e.user_id
WHERE substr(e.date, 1, 7) = ?1 ORDER BY e.date DESC, e.created_at DESC)sql");
  st.bind(1, month);
  std::vector<Expense> out;
  while (st.step()) {
    Expense e;
    e.id = st.text(0);
    e.date = st.text(1);
    e.category = st.text(2);
    e.description = st.opt_text(3);
    e.amount = st.i64(4);
    e.paid_from = st.text(5);
    e.user_name = st.opt_text(6);
    out.push_back(std::move(e));
  }
  return out;
}

void check_save_expense(const Session& s, const Expense& in) {
  // A cashier may record cash taken out of the drawer; changing a recorded
  // expense, whatever it is paid from, needs the expenses permission.
  bool allowed = can(s, Perm::expenses) || (!in.id && in.paid_from == "cash" && can(s, Perm::sell));
  if (!allowed) require_perm(s, Perm::expenses, "record expenses");
  if (in.amount <= 0) fail_invalid("Enter the amount.");
  if (in.amount > kMaxMoney) fail_invalid("The amount can't be more than Rs " + fmt_rupees(kMaxMoney) + ".");
  if (!is_date(in.date)) fail_invalid("Enter the date.");
  if (trim(in.category).empty()) fail_invalid("Choose a category.");
  if (!text_within(in.category, kMaxNameLength)) fail_invalid(too_long("The category", kMaxNameLength));
  if (!text_within(in.description, kMaxNoteLength)) fail_invalid(too_long("The description", kMaxNoteLength));
}

std::string save_expense(db::Db& db, const Session& s, const std::string& device_id, const Expense& in) {
  std::string category = trim(in.category);
  std::optional<std::string> description = trim_opt(in.description);
  db::Tx tx(db);
  std::string at = now_rfc3339();
  std::string id;
  if (in.id) {
    id = *in.id;
    int64_t changed = db.run(
        "UPDATE expenses SET date = ?2, category = ?3, description = ?4, amount = ?5, paid_from = ?6, "
        "updated_at = ?7 WHERE id = ?1",
        id, in.date, category, description, in.amount, in.paid_from, at);
    if (changed == 0) fail_invalid("This expense no longer exists.");
    db.run("DELETE FROM cash_movements WHERE ref_type = 'expense' AND ref_id = ?1", id);
  } else {
    id = new_id();
    db.run("INSERT INTO expenses(id, date, category, description, amount, paid_from, shift_id, user_id, created_at, "
           "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
           id, in.date, category, description, in.amount, in.paid_from, s.shift_id, s.user_id, at);
  }
  if (in.paid_from == "cash") {
    db.run("INSERT INTO cash_movements(id, shift_id, kind, amount, ref_type, ref_id, note, user_id, created_at) "
           "VALUES (?1, ?2, 'expense', ?3, 'expense', ?4, ?5, ?6, ?7)",
           new_id(), s.shift_id, -in.amount, id, description ? *description : in.category, s.user_id, at);
  }
  write_audit(db, s, device_id, "expense", "expense", id, "Expense · " + category + " · Rs " + rupees_shortest(in.amount));
  tx.commit();
  return id;
}

void delete_expense(db::Db& db, const Session& s, const std::string& device_id, const std::string& id) {
  db::Tx tx(db);
  auto st = db.prepare("SELECT category, amount FROM expenses WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) throw AppError::no_rows();
  std::string category = st.text(0);
  int64_t amount = st.i64(1);
  st = db::Stmt();
  db.run("DELETE FROM cash_movements WHERE ref_type = 'expense' AND ref_id = ?1", id);
  db.run("DELETE FROM expenses WHERE id = ?1", id);
  write_audit(db, s, device_id, "expense_delete", "expense", id,
              "Deleted expense · " + category + " · Rs " + rupees_shortest(amount));
  tx.commit();
}

}  // namespace tillane
