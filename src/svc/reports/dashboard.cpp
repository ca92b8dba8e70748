#include "svc/reports/dashboard.h"

#include <array>
#include <ctime>
#include <map>

#include "db/clock.h"
#include "svc/reports/payables.h"
#include "svc/reports/report_queries.h"
#include "svc/rx/prescription_record.h"
#include "svc/sales/shift_summary.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

using Hours = std::array<double, 24>;

// Completed sales of one local day per local hour, added into `into`; true
// when the day had any.
bool add_hourly(db::Db& db, const std::string& date, Hours& into) {
  static const std::string sql = R"sql(
SELECT CAST(strftime('%H', s.created_at, 'localtime') AS INTEGER), SUM(s.total)
FROM sales s WHERE s.status = 'completed' AND )sql" + created_in("s") + " GROUP BY 1";
  auto& st = db.cached(sql);
  auto v = day_range(date, date).values();
  for (size_t i = 0; i < v.size(); ++i) st.bind(static_cast<int>(i) + 1, v[i]);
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
  bool see_profit = can(session, "view_profit");
  bool see_expenses = can(session, "expenses");

  SysTime clock = now();
  std::time_t tt = std::chrono::system_clock::to_time_t(clock);
  std::tm local{};
  localtime_r(&tt, &local);
  std::string today = local_date(clock);
  int hour = local.tm_hour;
  double fraction = local.tm_min / 60.0;

  DayRange today_range = day_range(today, today);
  auto tv = today_range.values();
  PeriodTotals totals = period_totals(db, today_range);

  static const std::string bills_sql =
      "SELECT COUNT(*) FROM sales s WHERE s.status = 'completed' AND " + created_in("s");
  static const std::string return_count_sql = "SELECT COUNT(*) FROM sale_returns r WHERE " + created_in("r");
  int64_t bills = query_sum(db, bills_sql, tv);
  int64_t return_count = query_sum(db, return_count_sql, tv);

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

  static const std::string top_sql = R"sql(
SELECT l.product_id,
       p.name || CASE WHEN ph.strength IS NOT NULL AND ph.strength <> '' THEN ' ' || ph.strength ELSE '' END,
       ph.generic, SUM(l.qty * l.unit_factor), p.base_unit, SUM(l.total) AS revenue
FROM sales s JOIN sale_lines l ON l.sale_id = s.id JOIN products p ON p.id = l.product_id
LEFT JOIN pharma_products ph ON ph.product_id = p.id
WHERE s.status = 'completed' AND )sql" + created_in("s") +
                                       " GROUP BY l.product_id ORDER BY revenue DESC LIMIT 6";
  Json top = query_rows(db, top_sql, {"productId", "name", "generic", "qtyBase", "baseUnit", "revenue"}, tv);

  Json latest = query_rows(db, R"sql(
SELECT s.id, s.invoice_no, s.created_at, c.name,
       (SELECT COUNT(*) FROM sale_lines l WHERE l.sale_id = s.id), s.total,
       (SELECT GROUP_CONCAT(p.method, ', ') FROM sale_payments p WHERE p.sale_id = s.id)
FROM sales s LEFT JOIN customers c ON c.id = s.customer_id
WHERE s.status = 'completed' ORDER BY s.created_at DESC LIMIT 6)sql",
                           {"id", "invoiceNo", "createdAt", "customerName", "items", "total", "methods"}, {});

  std::string d30 = format_date(date_plus_seconds(day, 2592000));
  Json expired = query_rows(db, R"sql(
SELECT p.name, b.batch_no, b.qty_on_hand * b.cost_per_base
FROM batches b JOIN products p ON p.id = b.product_id
WHERE b.qty_on_hand > 0 AND p.active = 1 AND b.exp_date < ?1 ORDER BY b.exp_date)sql",
                            {"name", "batchNo", "value"}, {today});

  int64_t d30_count = 0;
  double d30_value = 0;
  {
    auto& st = db.cached(R"sql(
SELECT COUNT(*), SUM(b.qty_on_hand * b.cost_per_base)
FROM batches b JOIN products p ON p.id = b.product_id
WHERE b.qty_on_hand > 0 AND p.active = 1 AND b.exp_date BETWEEN ?1 AND ?2)sql");
    st.bind_all(today, d30);
    st.step();
    d30_count = st.i64(0);
    d30_value = st.opt_real(1).value_or(0.0);
    st.reset();
  }

  int64_t low_count = 0, out_count = 0;
  {
    auto& st = db.cached(R"sql(
SELECT COALESCE(SUM(usable < min_stock), 0), COALESCE(SUM(usable = 0), 0) FROM (
  SELECT p.min_stock,
         (SELECT COALESCE(SUM(b.qty_on_hand), 0) FROM batches b
          WHERE b.product_id = p.id AND b.qty_on_hand > 0 AND (b.exp_date IS NULL OR b.exp_date >= ?1)) AS usable
  FROM products p WHERE p.active = 1 AND p.min_stock > 0))sql");
    st.bind(1, today);
    st.step();
    low_count = st.i64(0);
    out_count = st.i64(1);
    st.reset();
  }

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
SELECT c.id, c.name, SUM(l.amount) AS balance
FROM customer_ledger l JOIN customers c ON c.id = l.customer_id
WHERE c.active = 1 GROUP BY c.id HAVING balance > 0 ORDER BY balance DESC)sql",
                                {"id", "name", "balance"}, {});
  int64_t receivables_total = 0;
  for (const auto& r : receivables)
    if (r["balance"].is_number_integer()) receivables_total += r["balance"].get<int64_t>();

  double stock_value = query_real(db, R"sql(
SELECT SUM(qty_on_hand * cost_per_base) FROM batches
WHERE qty_on_hand > 0 AND (exp_date IS NULL OR exp_date >= ?1))sql",
                                  {today});
  int64_t expenses_month =
      query_sum(db, "SELECT SUM(amount) FROM expenses WHERE substr(date, 1, 7) = ?1", {month_of_date(today)});
  auto cash = cash_expected(db, session);
  int64_t products = query_sum(db, "SELECT COUNT(*) FROM products WHERE active = 1", {});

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
  out["d30Count"] = d30_count;
  out["d30Value"] = see_profit ? finite_or_null(d30_value) : Json(nullptr);
  out["lowCount"] = low_count;
  out["outCount"] = out_count;
  out["ordersDue"] = std::move(orders_due);
  out["refills"] = std::move(refills);
  out["payables"] = std::move(payables);
  out["payablesTotal"] = payables_total;
  out["payablesDue7"] = payables_due7;
  out["receivables"] = std::move(receivables);
  out["receivablesTotal"] = receivables_total;
  out["stockValue"] = see_profit ? finite_or_null(stock_value) : Json(nullptr);
  out["expensesMonth"] = see_expenses ? Json(expenses_month) : Json(nullptr);
  out["cashExpected"] = json_or_null(cash);
  out["products"] = products;
  out["weekday"] = weekday_abbrev(day);
  return out;
}

}  // namespace tillane
