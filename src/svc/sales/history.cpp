#include "svc/sales/history.h"

#include <chrono>
#include <cstdio>

#include "base/text.h"
#include "db/clock.h"

namespace tillane {

SalesFilter decode_sales_filter(const Json& v) {
  RecordReader r(v, "SalesFilter", {"from", "to", "q", "customerId", "limit"});
  SalesFilter f;
  f.from = r.opt_text("from");
  f.to = r.opt_text("to");
  f.q = r.opt_text("q");
  f.customer_id = r.opt_text("customerId");
  f.limit = r.opt_int("limit");
  return f;
}

namespace {

// The highest text SQLite can hold, an upper bound for any stored timestamp.
constexpr const char* kTextTop = "\xf4\x8f\xbf\xbf";

std::optional<std::chrono::sys_days> parse_day(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  int y = std::stoi(s.substr(0, 4));
  unsigned m = static_cast<unsigned>(std::stoi(s.substr(5, 2))), d = static_cast<unsigned>(std::stoi(s.substr(8, 2)));
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  if (!ymd.ok() || y < 2 || y > 9997) return std::nullopt;
  return std::chrono::sys_days(ymd);
}

std::string day_text(std::chrono::sys_days d) {
  std::chrono::year_month_day ymd(d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

// UTC timestamps of a local day lie within a day either side of its date,
// so these text bounds let the created_at index narrow the scan before the
// exact local-date test.
std::string lower_bound_of(const std::string& from) {
  auto d = parse_day(from);
  return d ? day_text(*d - std::chrono::days(1)) : std::string();
}
std::string upper_bound_of(const std::string& to) {
  auto d = parse_day(to);
  return d ? day_text(*d + std::chrono::days(2)) : std::string(kTextTop);
}

constexpr const char* kFilter = R"sql(
s.created_at >= ?7 AND s.created_at < ?8
AND date(s.created_at, 'localtime') BETWEEN ?1 AND ?2
AND s.status = 'completed'
AND (?3 = '' OR s.invoice_no LIKE ?4 OR c.name LIKE ?4 OR c.phone LIKE ?4
     OR CAST(s.total / 100 AS TEXT) = ?3
     OR EXISTS (SELECT 1 FROM sale_lines l WHERE l.sale_id = s.id AND l.serials LIKE ?4))
AND (?5 = '' OR s.customer_id = ?5))sql";

}  // namespace

Json list_sales(db::Db& db, const SalesFilter& f) {
  std::string today = today_local();
  std::string from = f.from.value_or(today);
  std::string to = f.to.value_or(today);
  std::string q = f.q ? trim(*f.q) : std::string();
  std::string pattern = "%" + q + "%";
  std::string customer = f.customer_id.value_or("");
  int64_t limit = f.limit.value_or(300);
  std::string lo = lower_bound_of(from), hi = upper_bound_of(to);

  static const std::string rows_sql = std::string(R"sql(
SELECT s.id, s.invoice_no, s.created_at, s.customer_id, c.name,
       (SELECT COUNT(*) FROM sale_lines l WHERE l.sale_id = s.id),
       s.total,
       (SELECT GROUP_CONCAT(p.method, ', ') FROM sale_payments p WHERE p.sale_id = s.id),
       u.name,
       (SELECT COALESCE(SUM(r.total), 0) FROM sale_returns r WHERE r.sale_id = s.id)
FROM sales s
JOIN users u ON u.id = s.user_id
LEFT JOIN customers c ON c.id = s.customer_id
WHERE)sql") + kFilter + "\nORDER BY s.created_at DESC LIMIT ?6";
  static const std::string count_sql =
      std::string("SELECT COUNT(*), COALESCE(SUM(s.total), 0) FROM sales s LEFT JOIN customers c ON c.id = s.customer_id WHERE") +
      kFilter;

  auto bind = [&](db::Stmt& st) {
    st.bind(1, from).bind(2, to).bind(3, q).bind(4, pattern).bind(5, customer).bind(7, lo).bind(8, hi);
  };

  Json rows = Json::array();
  auto& st = db.cached(rows_sql.c_str());
  bind(st);
  st.bind(6, limit);
  while (st.step()) {
    Json row = Json::object();
    row["id"] = st.text(0);
    row["invoiceNo"] = st.text(1);
    row["createdAt"] = st.text(2);
    row["customerId"] = json_or_null(st.opt_text(3));
    row["customerName"] = json_or_null(st.opt_text(4));
    row["items"] = st.i64(5);
    row["total"] = st.i64(6);
    row["methods"] = st.opt_text(7).value_or("");
    row["userName"] = st.text(8);
    row["returned"] = st.i64(9);
    rows.push_back(std::move(row));
  }
  st.reset();

  auto& totals = db.cached(count_sql.c_str());
  bind(totals);
  if (!totals.step()) throw AppError::no_rows();
  int64_t count = totals.i64(0), sum = totals.i64(1);
  totals.reset();

  Json out = Json::object();
  out["rows"] = std::move(rows);
  out["count"] = count;
  out["total"] = sum;
  return out;
}

}  // namespace tillane
