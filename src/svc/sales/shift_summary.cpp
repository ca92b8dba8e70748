#include "svc/sales/shift_summary.h"

namespace tillane {

namespace {

// A shift's completed bills with their payments, in one pass. The bills are
// found through the index on sales.created_at: every bill that carries the
// shift's id was made after the shift opened, so the search starts at its
// opening instead of running over the whole year of sales.
struct Bills {
  int64_t count = 0;
  int64_t cash = 0;
  int64_t other = 0;
};

Bills shift_bills(db::Db& db, const std::string& shift_id, const std::string& opened_at) {
  auto& st = db.cached(R"sql(
SELECT COUNT(DISTINCT s.id),
       COALESCE(SUM(CASE WHEN p.method = 'cash' THEN p.amount ELSE 0 END), 0),
       COALESCE(SUM(CASE WHEN p.method <> 'cash' THEN p.amount ELSE 0 END), 0)
FROM sales s LEFT JOIN sale_payments p ON p.sale_id = s.id
WHERE s.created_at >= ?2 AND s.shift_id = ?1 AND s.status = 'completed')sql");
  st.bind_all(shift_id, opened_at);
  st.step();
  return {st.i64(0), st.i64(1), st.i64(2)};
}

}  // namespace

int64_t shift_cash_refunds(db::Db& db, const std::string& shift_id) {
  auto& st = db.cached(R"sql(
SELECT COALESCE(SUM(r.total), 0)
FROM sale_returns r JOIN shifts sh ON sh.id = ?1
WHERE r.refund_method = 'cash' AND r.user_id = sh.user_id AND r.created_at >= sh.opened_at
  AND (sh.closed_at IS NULL OR r.created_at <= sh.closed_at))sql");
  st.bind(1, shift_id);
  st.step();
  return st.i64(0);
}

int64_t shift_cash_moved(db::Db& db, const std::string& shift_id) {
  auto& st = db.cached("SELECT COALESCE(SUM(amount), 0) FROM cash_movements WHERE shift_id = ?1");
  st.bind(1, shift_id);
  st.step();
  return st.i64(0);
}

std::optional<int64_t> last_closing_count(db::Db& db) {
  auto& st = db.cached("SELECT counted_cash FROM shifts WHERE closed_at IS NOT NULL ORDER BY closed_at DESC LIMIT 1");
  if (!st.step()) return std::nullopt;
  return st.opt_i64(0);
}

ShiftSummary shift_cash_summary(db::Db& db, const std::string& shift_id) {
  ShiftSummary s;
  s.id = shift_id;
  {
    auto& st = db.cached(
        "SELECT u.name, s.opened_at, s.opening_cash FROM shifts s JOIN users u ON u.id = s.user_id WHERE s.id = ?1");
    st.bind(1, shift_id);
    if (!st.step()) throw AppError::no_rows();
    s.user_name = st.text(0);
    s.opened_at = st.text(1);
    s.opening_cash = st.i64(2);
  }
  Bills bills = shift_bills(db, shift_id, s.opened_at);
  s.cash_sales = bills.cash;
  s.other_payments = bills.other;
  s.bills = bills.count;
  s.cash_refunds = shift_cash_refunds(db, shift_id);
  s.cash_other = shift_cash_moved(db, shift_id);
  s.last_closing_count = last_closing_count(db);
  s.expected_cash = s.opening_cash + s.cash_sales - s.cash_refunds + s.cash_other;
  return s;
}

Json serialize_shift_summary(const ShiftSummary& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["userName"] = s.user_name;
  j["openedAt"] = s.opened_at;
  j["openingCash"] = s.opening_cash;
  j["cashSales"] = s.cash_sales;
  j["cashRefunds"] = s.cash_refunds;
  j["cashOther"] = s.cash_other;
  j["expectedCash"] = s.expected_cash;
  j["otherPayments"] = s.other_payments;
  j["bills"] = s.bills;
  j["lastClosingCount"] = json_or_null(s.last_closing_count);
  return j;
}

}  // namespace tillane
