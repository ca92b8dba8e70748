#include "svc/reports/report_queries.h"

#include <cmath>
#include <limits>

#include "base/dates.h"
#include "db/clock.h"

namespace tillane {

namespace {

// The highest text SQLite can hold, above any stored timestamp.
constexpr const char* kTextTop = "\xf4\x8f\xbf\xbf";

db::Stmt& bound(db::Db& db, std::string_view sql, const std::vector<std::string>& values) {
  auto& st = db.cached(sql);
  int wanted = sqlite3_bind_parameter_count(st.raw());
  if (wanted != static_cast<int>(values.size())) {
    st.reset();
    throw AppError::db("the query takes " + std::to_string(wanted) + " values, " + std::to_string(values.size()) +
                       " were given");
  }
  for (size_t i = 0; i < values.size(); ++i) st.bind(static_cast<int>(i) + 1, values[i]);
  return st;
}

Json cell(const db::Stmt& st, int col) {
  switch (sqlite3_column_type(st.raw(), col)) {
    case SQLITE_INTEGER:
      return st.i64(col);
    case SQLITE_FLOAT: {
      double v = st.real(col);
      return std::isfinite(v) ? Json(v) : Json(nullptr);
    }
    case SQLITE_TEXT:
      return st.text(col);
    default:
      return nullptr;
  }
}

}  // namespace

Json query_rows(db::Db& db, std::string_view sql, Keys keys, const std::vector<std::string>& values) {
  auto& st = bound(db, sql, values);
  Json out = Json::array();
  while (st.step()) {
    Json row = Json::object();
    int col = 0;
    for (std::string_view key : keys) row[std::string(key)] = cell(st, col++);
    out.push_back(std::move(row));
  }
  return out;
}

int64_t query_sum(db::Db& db, std::string_view sql, const std::vector<std::string>& values) {
  auto& st = bound(db, sql, values);
  if (!st.step()) throw AppError::no_rows();
  int64_t v = st.opt_i64(0).value_or(0);
  st.reset();
  return v;
}

double query_real(db::Db& db, std::string_view sql, const std::vector<std::string>& values) {
  auto& st = bound(db, sql, values);
  if (!st.step()) throw AppError::no_rows();
  double v = st.opt_real(0).value_or(0.0);
  st.reset();
  return v;
}

std::string_view column_view(const db::Stmt& st, int col) {
  const unsigned char* p = sqlite3_column_text(st.raw(), col);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st.raw(), col))};
}

int64_t round_saturate(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);  // halves away from zero
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

std::vector<std::string> DayRange::values() const { return {from, to, lo, hi, exact ? "1" : "0"}; }

DayRange day_range(const std::string& from, const std::string& to) {
  DayRange r{from, to, "", kTextTop, false};
  auto f = parse_date(from), t = parse_date(to);
  // Bounds the timestamp form can carry; others compare as text.
  if (f && t)
    if (auto b = local_days_bounds(*f, *t)) {
      r.lo = b->lo;
      r.hi = b->hi;
      r.exact = true;
    }
  return r;
}

std::string created_in(std::string_view a) {
  std::string c = std::string(a) + ".created_at";
  return c + " >= ?3 AND " + c + " < ?4 AND (?5 = '1' OR date(" + c + ", 'localtime') BETWEEN ?1 AND ?2)";
}

ReturnTotals return_totals(db::Db& db, const DayRange& range) {
  static const std::string returns_sql = "SELECT COUNT(*), SUM(r.total) FROM sale_returns r WHERE " + created_in("r");
  // The range's returns are found first; their lines have no index of their own.
  static const std::string returned_cost_sql = R"sql(SELECT SUM(l.qty_base * b.cost_per_base)
FROM sale_return_lines l JOIN batches b ON b.id = l.batch_id
WHERE l.return_id IN (SELECT r.id FROM sale_returns r WHERE )sql" + created_in("r") + ")";
  auto v = range.values();
  ReturnTotals t;
  {
    auto& st = bound(db, returns_sql, v);
    if (!st.step()) throw AppError::no_rows();
    t.count = st.i64(0);
    t.refunds = st.opt_i64(1).value_or(0);
    st.reset();
  }
  t.cost = query_real(db, returned_cost_sql, v);
  return t;
}

PeriodTotals combine_totals(int64_t sales, double cost_of_sales, const ReturnTotals& back) {
  PeriodTotals t;
  t.sales = sales;
  t.returns = back.refunds;
  t.return_count = back.count;
  t.cost = cost_of_sales - back.cost;
  t.profit_unrounded = static_cast<double>(t.sales - t.returns) - t.cost;
  t.profit = round_saturate(t.profit_unrounded);
  return t;
}

PeriodTotals period_totals(db::Db& db, const DayRange& range) {
  static const std::string sales_sql = R"sql(
SELECT COUNT(*), SUM(s.total), SUM(s.cost_total), SUM(s.line_discount + s.bill_discount)
FROM sales s WHERE s.status = 'completed' AND )sql" + created_in("s");
  int64_t bills = 0, sales = 0, discounts = 0;
  double cost_of_sales = 0;
  {
    auto& st = bound(db, sales_sql, range.values());
    if (!st.step()) throw AppError::no_rows();
    bills = st.i64(0);
    sales = st.opt_i64(1).value_or(0);
    cost_of_sales = st.opt_real(2).value_or(0.0);
    discounts = st.opt_i64(3).value_or(0);
    st.reset();
  }
  PeriodTotals t = combine_totals(sales, cost_of_sales, return_totals(db, range));
  t.bills = bills;
  t.discounts = discounts;
  return t;
}

std::chrono::sys_days weeks_ago_date(std::chrono::sys_days day, int weeks) { return day - std::chrono::days(7 * weeks); }

std::vector<std::string> previous_weeks_dates(std::chrono::sys_days day) {
  std::vector<std::string> out;
  for (int i = 1; i <= 4; ++i) out.push_back(format_date(weeks_ago_date(day, i)));
  return out;
}

std::chrono::sys_days date_plus_seconds(std::chrono::sys_days day, int64_t seconds) {
  return day + std::chrono::days(seconds / 86400);
}

std::chrono::sys_days date_or_today(const std::string& text, std::chrono::system_clock::time_point now) {
  if (auto d = parse_date(text)) return *d;
  return local_time(now).date();
}

std::string month_of_date(const std::string& date) { return date.substr(0, 7); }

}  // namespace tillane
