#include "svc/sales/history.h"

#include "base/dates.h"
#include "base/limits.h"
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

// The created_at range of the local days from..to. For real dates it is exact
// (the first instants of `from` and of the day after `to`), so the created_at
// index alone decides; for other texts it is open and the local date is
// compared as text.
struct Range {
  std::string lo, hi;
  bool exact = false;
};
Range created_range(const std::string& from, const std::string& to) {
  auto f = parse_date(from), t = parse_date(to);
  if (f && t)
    if (auto b = local_days_bounds(*f, *t)) return {b->lo, b->hi, true};
  return {std::string(), std::string(kTextTop), false};
}

constexpr const char* kFilter = R"sql(
s.created_at >= ?7 AND s.created_at < ?8
AND (?9 OR date(s.created_at, 'localtime') BETWEEN ?1 AND ?2)
AND s.status = 'completed'
AND (?3 = '' OR CAST(s.total / 100 AS TEXT) = ?3
     OR s.invoice_no LIKE ?4 OR c.name LIKE ?4 OR c.phone LIKE ?4
     OR EXISTS (SELECT 1 FROM sale_lines l WHERE l.sale_id = s.id AND l.serials IS NOT NULL AND l.serials LIKE ?4))
AND (?5 = '' OR s.customer_id = ?5))sql";

}  // namespace

Json list_sales(db::Db& db, const SalesFilter& f) {
  std::string today = today_local();
  std::string from = f.from.value_or(today);
  std::string to = f.to.value_or(today);
  if (!text_within(trim_opt(f.q), kMaxSearchLength)) fail_invalid(search_too_long());
  std::string q = f.q ? trim(*f.q) : std::string();
  std::string pattern = "%" + q + "%";
  std::string customer = f.customer_id.value_or("");
  int64_t limit = f.limit.value_or(300);
  Range range = created_range(from, to);

  // The rows, with the cashier and the per-bill figures read for the rows kept.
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
  // The same rows with the count and sum of every match taken in the same
  // pass, for a text search, whose test is too dear to run twice.
  static const std::string search_sql = std::string(R"sql(
SELECT m.id, m.invoice_no, m.created_at, m.customer_id, m.customer_name,
       (SELECT COUNT(*) FROM sale_lines l WHERE l.sale_id = m.id),
       m.total,
       (SELECT GROUP_CONCAT(p.method, ', ') FROM sale_payments p WHERE p.sale_id = m.id),
       u.name,
       (SELECT COALESCE(SUM(r.total), 0) FROM sale_returns r WHERE r.sale_id = m.id),
       m.n, m.sum
FROM (SELECT s.id, s.invoice_no, s.created_at, s.customer_id, c.name AS customer_name, s.total, s.user_id,
             COUNT(*) OVER () AS n, SUM(s.total) OVER () AS sum
      FROM sales s LEFT JOIN customers c ON c.id = s.customer_id
      WHERE)sql") + kFilter + R"sql(
      ORDER BY s.created_at DESC LIMIT ?6) m
JOIN users u ON u.id = m.user_id
ORDER BY m.created_at DESC)sql";
  static const std::string count_sql =
      std::string("SELECT COUNT(*), COALESCE(SUM(s.total), 0) FROM sales s LEFT JOIN customers c ON c.id = s.customer_id WHERE") +
      kFilter;

  auto bind = [&](db::Stmt& st) {
    st.bind(1, from).bind(2, to).bind(3, q).bind(4, pattern).bind(5, customer);
    st.bind(7, range.lo).bind(8, range.hi).bind(9, range.exact);
  };

  Json rows = Json::array();
  int64_t count = 0, sum = 0;
  bool counted = false;
  if (limit != 0) {
    bool search = !q.empty();
    auto& st = db.cached(search ? search_sql.c_str() : rows_sql.c_str());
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
      if (search) {
        count = st.i64(10);
        sum = st.i64(11);
      } else {
        ++count;
        sum += st.i64(6);
      }
      rows.push_back(std::move(row));
    }
    st.reset();
    // A search has counted every match; a plain list that stopped short of
    // the limit holds every match.
    counted = search || limit < 0 || count < limit;
  }
  if (!counted) {
    auto& totals = db.cached(count_sql.c_str());
    bind(totals);
    if (!totals.step()) throw AppError::no_rows();
    count = totals.i64(0);
    sum = totals.i64(1);
    totals.reset();
  }

  Json out = Json::object();
  out["rows"] = std::move(rows);
  out["count"] = count;
  out["total"] = sum;
  return out;
}

}  // namespace tillane
