#include "svc/reports/dashboard.h"

#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/dates.h"
#include "db/clock.h"
#include "svc/reports/payables.h"
#include "svc/reports/report_queries.h"
#include "svc/reports/stock_summary.h"
#include "svc/rx/prescription_record.h"
#include "svc/rx/refill_rule.h"
#include "svc/sales/shift_summary.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

using Hours = std::array<double, 24>;

// The hour of the day of a stored time at a fixed offset from UTC, as
// ((strftime('%s', t) + offset) % 86400) / 3600 gives it: worked out here for
// the form every stored time takes, by SQLite for any other text.
std::optional<int64_t> hour_at_offset(db::Db& db, std::string_view t, long offset) {
  std::optional<int64_t> secs;
  if (t.size() == 24 && t[10] == 'T' && t[19] == '.' && t[23] == 'Z') secs = parse_rfc3339_seconds(t);
  if (!secs) {
    auto& st = db.cached("SELECT CAST(strftime('%s', ?1) AS INTEGER)");
    st.bind(1, t);
    if (st.step()) secs = st.opt_i64(0);
    st.reset();
    if (!secs) return std::nullopt;
  }
  return ((*secs + offset) % 86400) / 3600;
}

// Completed sales of one local day per local hour, added into `into`; true
// when the day had any. On a day that keeps one offset from UTC throughout
// the hour is worked out from that offset, which costs much less than
// SQLite's conversion to local time for every bill; a day on which the
// clocks change is left to that conversion.
bool add_hourly(db::Db& db, const std::string& date, Hours& into) {
  static const std::string at_offset = R"sql(
SELECT s.created_at, s.total FROM sales s WHERE s.status = 'completed' AND )sql" + created_in("s");
  static const std::string by_local_time = R"sql(
SELECT CAST(strftime('%H', s.created_at, 'localtime') AS INTEGER), SUM(s.total)
FROM sales s WHERE s.status = 'completed' AND )sql" + created_in("s") + " GROUP BY 1";
  DayRange range = day_range(date, date);
  auto v = range.values();
  std::optional<long> offset;
  if (range.exact) {
    auto start = parse_rfc3339(range.lo), end = parse_rfc3339(range.hi);
    if (start && end && utc_offset_at(*start) == utc_offset_at(*end - std::chrono::seconds(1)))
      offset = utc_offset_at(*start);
  }
  auto& st = db.cached(offset ? at_offset : by_local_time);
  for (size_t i = 0; i < v.size(); ++i) st.bind(static_cast<int>(i) + 1, v[i]);
  bool any = false;
  if (offset) {
    // Each hour's bills summed, then added in hour order, as the grouped sums would be.
    std::array<std::optional<int64_t>, 24> sums{};
    std::vector<std::string> times;
    std::vector<std::optional<int64_t>> totals;
    while (st.step()) {
      if (st.is_null(0)) continue;
      times.emplace_back(column_view(st, 0));
      totals.push_back(st.opt_i64(1));
    }
    for (size_t i = 0; i < times.size(); ++i) {
      auto hour = hour_at_offset(db, times[i], *offset);
      if (!hour || *hour < 0 || *hour > 23) continue;
      auto& sum = sums[static_cast<size_t>(*hour)];
      if (!sum) sum = 0;
      if (totals[i] && __builtin_add_overflow(*sum, *totals[i], &*sum)) throw AppError::db("integer overflow");
    }
    for (size_t h = 0; h < 24; ++h) {
      if (!sums[h]) continue;
      into[h] += static_cast<double>(*sums[h]);
      any = true;
    }
    return any;
  }
  while (st.step()) {
    auto hour = st.opt_i64(0);
    if (!hour || *hour < 0 || *hour > 23) continue;
    into[static_cast<size_t>(*hour)] += static_cast<double>(st.opt_i64(1).value_or(0));
    any = true;
  }
  return any;
}

// A cell as query_rows gives it.
Json cell_of(const db::Stmt& st, int col) {
  switch (sqlite3_column_type(st.raw(), col)) {
    case SQLITE_INTEGER:
      return st.i64(col);
    case SQLITE_FLOAT:
      return finite_or_null(st.real(col));
    case SQLITE_TEXT:
      return st.text(col);
    default:
      return nullptr;
  }
}

// The day's six best sellers by revenue (equal revenues by product id). The
// lines are summed per product first; then products are looked up best
// first until six have a row, rather than every line's product.
Json top_sellers(db::Db& db, const std::vector<std::string>& day) {
  static const std::string sums_sql = R"sql(
SELECT l.product_id, SUM(l.qty * l.unit_factor), SUM(l.total) AS revenue
FROM sales s JOIN sale_lines l ON l.sale_id = s.id
WHERE s.status = 'completed' AND )sql" + created_in("s") + R"sql(
GROUP BY l.product_id ORDER BY revenue DESC, l.product_id)sql";
  static const std::string product_sql = R"sql(
SELECT p.name || CASE WHEN ph.strength IS NOT NULL AND ph.strength <> '' THEN ' ' || ph.strength ELSE '' END,
       ph.generic, p.base_unit
FROM products p LEFT JOIN pharma_products ph ON ph.product_id = p.id WHERE p.id = ?1)sql";
  auto& sums = db.cached(sums_sql);
  for (size_t i = 0; i < day.size(); ++i) sums.bind(static_cast<int>(i) + 1, day[i]);
  Json out = Json::array();
  while (out.size() < 6 && sums.step()) {
    if (sums.is_null(0)) continue;
    std::string id = sums.text(0);
    auto& p = db.cached(product_sql);
    p.bind(1, id);
    if (p.step()) {
      Json row = Json::object();
      row["productId"] = id;
      row["name"] = cell_of(p, 0);
      row["generic"] = cell_of(p, 1);
      row["qtyBase"] = cell_of(sums, 1);
      row["baseUnit"] = cell_of(p, 2);
      row["revenue"] = cell_of(sums, 2);
      out.push_back(std::move(row));
    }
    p.reset();
  }
  sums.reset();
  return out;
}

const char* weekday_abbrev(std::chrono::sys_days day) {
  static const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return names[std::chrono::weekday(day).c_encoding()];
}

Json hours_json(const Hours& h, bool round) {
  Json out = Json::array();
  for (double v : h) out.push_back(round ? round_saturate(v) : static_cast<int64_t>(v));
  return out;
}

// The expected cash of the session's shift; none without a shift, or when the
// shift is gone or already closed (a session left over from elsewhere).
std::optional<int64_t> cash_expected(db::Db& db, const Session& s) {
  if (!s.shift_id) return std::nullopt;
  auto open = db.opt_i64("SELECT closed_at IS NULL FROM shifts WHERE id = ?1", *s.shift_id);
  if (!open || *open != 1) return std::nullopt;
  return shift_cash_summary(db, *s.shift_id).expected_cash;
}

}  // namespace

Json dashboard(db::Db& db, const Session& session) {
  bool see_profit = can(session, Perm::view_profit);
  bool see_expenses = can(session, Perm::expenses);

  SysTime clock = now();
  LocalTime local = local_time(clock);
  std::string today = local_date(clock);
  int hour = local.hour;
  double fraction = local.minute / 60.0;

  DayRange today_range = day_range(today, today);
  auto tv = today_range.values();
  PeriodTotals totals = period_totals(db, today_range);

  int64_t bills = totals.bills;
  int64_t return_count = totals.return_count;

  Hours hourly_today{};
  add_hourly(db, today, hourly_today);

  auto day = date_or_today(today, clock);
  Hours typical{};
  int64_t typical_days = 0;
  for (const auto& d : previous_weeks_dates(day))
    if (add_hourly(db, d, typical)) ++typical_days;
  if (typical_days > 0)
    for (double& v : typical) v /= static_cast<double>(typical_days);
  double by_now = typical[static_cast<size_t>(hour)] * fraction;
  for (int h = 0; h < hour; ++h) by_now += typical[static_cast<size_t>(h)];
  double whole_day = 0;
  for (double v : typical) whole_day += v;

  Json top = top_sellers(db, tv);

  Json latest = query_rows(db, R"sql(
SELECT s.id, s.invoice_no, s.created_at, c.name,
       (SELECT COUNT(*) FROM sale_lines l WHERE l.sale_id = s.id), s.total,
       (SELECT GROUP_CONCAT(p.method, ', ') FROM sale_payments p WHERE p.sale_id = s.id)
FROM sales s LEFT JOIN customers c ON c.id = s.customer_id
WHERE s.status = 'completed' ORDER BY s.created_at DESC LIMIT 6)sql",
                           {"id", "invoiceNo", "createdAt", "customerName", "items", "total", "methods"}, {});

  StockFigures stock = stock_figures(db, today, stock_window(clock).d30);
  Json expired = std::move(stock.expired);

  Json orders_due = query_rows(db, R"sql(
SELECT o.id, o.number, s.name, (SELECT COUNT(*) FROM purchase_lines l WHERE l.purchase_id = o.id),
       (SELECT COALESCE(SUM(l.qty_ordered * l.unit_cost), 0) FROM purchase_lines l WHERE l.purchase_id = o.id),
       o.expected_date
FROM purchases o JOIN suppliers s ON s.id = o.supplier_id
WHERE o.status = 'ordered' AND (o.expected_date IS NULL OR o.expected_date <= ?1)
ORDER BY o.expected_date IS NOT NULL, o.expected_date LIMIT 5)sql",
                               {"id", "number", "supplierName", "lines", "total", "expectedDate"}, {today});

  Json refills = Json::array();
  for (const auto& id : active_prescriptions(db)) {
    auto& st = db.cached("SELECT name FROM customers WHERE id = ?1");
    st.bind(1, id);
    if (st.step() && !st.is_null(0)) refills.push_back({{"customerId", id}, {"name", st.text(0)}});
    st.reset();
  }

  std::string d7 = format_date(date_plus_seconds(day, 604800));
  Json payables = supplier_payables(db);
  int64_t payables_total = 0, payables_due7 = 0;
  for (const auto& r : payables) {
    int64_t b = r["balance"].is_number_integer() ? r["balance"].get<int64_t>() : 0;
    payables_total += b;
    if (r["due"].is_string() && r["due"].get<std::string>() <= d7) payables_due7 += b;
  }

  Json receivables = query_rows(db, R"sql(
SELECT c.id, c.name, x.balance
FROM (SELECT customer_id, SUM(amount) AS balance FROM customer_ledger NOT INDEXED
      GROUP BY customer_id HAVING balance > 0) x
JOIN customers c ON c.id = x.customer_id
WHERE c.active = 1 ORDER BY x.balance DESC)sql",
                                {"id", "name", "balance"}, {});
  int64_t receivables_total = 0;
  for (const auto& r : receivables)
    if (r["balance"].is_number_integer()) receivables_total += r["balance"].get<int64_t>();

  int64_t expenses_month =
      query_sum(db, "SELECT SUM(amount) FROM expenses WHERE substr(date, 1, 7) = ?1", {month_of_date(today)});
  auto cash = cash_expected(db, session);

  if (!see_profit)
    for (auto& r : expired) r["value"] = nullptr;

  Json out = Json::object();
  out["today"] = today;
  out["sales"] = totals.sales;
  out["returns"] = totals.returns;
  out["returnCount"] = return_count;
  out["profit"] = see_profit ? Json(totals.profit) : Json(nullptr);
  out["bills"] = bills;
  out["typicalByNow"] = round_saturate(by_now);
  out["typicalTotal"] = round_saturate(whole_day);
  out["typicalDays"] = typical_days;
  out["hourNow"] = hour + fraction;
  out["hourlyToday"] = hours_json(hourly_today, false);
  out["hourlyTypical"] = hours_json(typical, true);
  out["top"] = std::move(top);
  out["latest"] = std::move(latest);
  out["expired"] = std::move(expired);
  out["expiredCount"] = stock.expired_count;
  out["d30Count"] = stock.d30_count;
  out["d30Value"] = see_profit ? finite_or_null(stock.d30_value) : Json(nullptr);
  out["lowCount"] = stock.low_count;
  out["outCount"] = stock.out_count;
  out["ordersDue"] = std::move(orders_due);
  out["refills"] = std::move(refills);
  out["payables"] = std::move(payables);
  out["payablesTotal"] = payables_total;
  out["payablesDue7"] = payables_due7;
  out["receivables"] = std::move(receivables);
  out["receivablesTotal"] = receivables_total;
  out["stockValue"] = see_profit ? finite_or_null(stock.stock_value) : Json(nullptr);
  out["expensesMonth"] = see_expenses ? Json(expenses_month) : Json(nullptr);
  out["cashExpected"] = json_or_null(cash);
  out["products"] = stock.products;
  out["weekday"] = weekday_abbrev(day);
  return out;
}

}  // namespace tillane
