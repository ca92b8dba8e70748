#include "svc/reports/dashboard.h"

#include <array>
#include <map>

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

// Completed sales of one local day per local hour, added into `into`; true
// when the day had any. On a day that keeps one offset from UTC throughout
// the hour is worked out from that offset, which costs much less than
// SQLite's conversion to local time for every bill; a day on which the
// clocks change is left to that conversion.
bool add_hourly(db::Db& db, const std::string& date, Hours& into) {
  static const std::string by_offset = R"sql(
SELECT ((CAST(strftime('%s', s.created_at) AS INTEGER) + ?6) % 86400) / 3600, SUM(s.total)
FROM sales s WHERE s.status = 'completed' AND )sql" + created_in("s") + " GROUP BY 1";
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
  auto& st = db.cached(offset ? by_offset : by_local_time);
  for (size_t i = 0; i < v.size(); ++i) st.bind(static_cast<int>(i) + 1, v[i]);
  if (offset) st.bind(6, static_cast<int64_t>(*offset));
  bool any = false;
  while (st.step()) {
    auto hour = st.opt_i64(0);
    if (!hour || *hour < 0 || *hour > 23) continue;
    into[static_cast<size_t>(*hour)] += static_cast<double>(st.opt_i64(1).value_or(0));
    any = true;
  }
  return any;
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

  // The day's lines are summed per product first; only the six best are looked up.
  static const std::string top_sql = R"sql(
SELECT t.product_id,
       p.name || CASE WHEN ph.strength IS NOT NULL AND ph.strength <> '' THEN ' ' || ph.strength ELSE '' END,
       ph.generic, t.qty, p.base_unit, t.revenue
FROM (SELECT l.product_id, SUM(l.qty * l.unit_factor) AS qty, SUM(l.total) AS revenue
      FROM sales s JOIN sale_lines l ON l.sale_id = s.id
      WHERE s.status = 'completed' AND )sql" + created_in("s") + R"sql(
        AND EXISTS (SELECT 1 FROM products x WHERE x.id = l.product_id)
      GROUP BY l.product_id ORDER BY revenue DESC LIMIT 6) t
JOIN products p ON p.id = t.product_id LEFT JOIN pharma_products ph ON ph.product_id = p.id
ORDER BY t.revenue DESC)sql";
  Json top = query_rows(db, top_sql, {"productId", "name", "generic", "qtyBase", "baseUnit", "revenue"}, tv);

  Json latest = query_rows(db, R"sql(
SELECT s.id, s.invoice_no, s.created_at, c.name,
       (SELECT COUNT(*) FROM sale_lines l WHERE l.sale_id = s.id), s.total,
       (SELECT GROUP_CONCAT(p.method, ', ') FROM sale_payments p WHERE p.sale_id = s.id)
FROM sales s LEFT JOIN customers c ON c.id = s.customer_id
WHERE s.status = 'completed' ORDER BY s.created_at DESC LIMIT 6)sql",
                           {"id", "invoiceNo", "createdAt", "customerName", "items", "total", "methods"}, {});

  std::string d30 = format_date(date_plus_seconds(day, 2592000));
  StockFigures stock = stock_figures(db, today, d30);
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
    auto name = db.opt_text("SELECT name FROM customers WHERE id = ?1", id);
    if (name) refills.push_back({{"customerId", id}, {"name", *name}});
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
