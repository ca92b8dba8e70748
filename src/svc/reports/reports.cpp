#include "svc/reports/reports.h"

#include "db/clock.h"
#include "svc/reports/report_queries.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

// Completed sales of the period, alias s, for a DayRange's five values.
const std::string& completed() {
  static const std::string w = "s.status = 'completed' AND " + created_in("s");
  return w;
}

void null_member(Json& rows, const char* key) {
  for (auto& r : rows) r[key] = nullptr;
}

Json sales_report(db::Db& db, const DayRange& range, bool see_profit) {
  auto v = range.values();
  PeriodTotals t = period_totals(db, range);
  int64_t bills = t.bills;
  int64_t discounts = t.discounts;
  int64_t expenses = query_sum(db, "SELECT SUM(amount) FROM expenses WHERE date BETWEEN ?1 AND ?2", {range.from, range.to});

  static const std::string daily_sql = R"sql(
SELECT date(s.created_at, 'localtime') AS day, SUM(s.total), SUM(s.total - s.cost_total)
FROM sales s WHERE )sql" + completed() + " GROUP BY day ORDER BY day";
  static const std::string category_sql = R"sql(
SELECT COALESCE(NULLIF(p.category, ''), 'Uncategorised') AS category, SUM(l.total) AS sales,
       SUM(l.total - l.cost)
FROM sales s JOIN sale_lines l ON l.sale_id = s.id JOIN products p ON p.id = l.product_id
WHERE )sql" + completed() + " GROUP BY category ORDER BY sales DESC";
  static const std::string method_sql = R"sql(
SELECT p.method, SUM(p.amount) AS amount
FROM sales s JOIN sale_payments p ON p.sale_id = s.id
WHERE )sql" + completed() + " GROUP BY p.method ORDER BY amount DESC";
  Json daily = query_rows(db, daily_sql, {"date", "sales", "profit"}, v);
  Json by_category = query_rows(db, category_sql, {"category", "sales", "profit"}, v);
  Json by_method = query_rows(db, method_sql, {"method", "amount"}, v);
  if (!see_profit) {
    null_member(daily, "profit");
    null_member(by_category, "profit");
  }
  Json out = Json::object();
  out["sales"] = t.sales;
  out["returns"] = t.returns;
  out["bills"] = bills;
  out["discounts"] = discounts;
  out["expenses"] = expenses;
  out["cost"] = see_profit ? finite_or_null(t.cost) : Json(nullptr);
  out["profit"] = see_profit ? Json(t.profit) : Json(nullptr);
  out["daily"] = std::move(daily);
  out["byCategory"] = std::move(by_category);
  out["byMethod"] = std::move(by_method);
  return out;
}

Json staff_report(db::Db& db, const DayRange& range) {
  static const std::string sql = R"sql(
SELECT u.name, r.name, COALESCE(sb.bills, 0), COALESCE(sb.sales, 0) AS sales, COALESCE(sb.discounts, 0),
       COALESCE(rb.refunds, 0), COALESCE(rb.total, 0)
FROM users u JOIN roles r ON r.id = u.role_id
LEFT JOIN (SELECT s.user_id, COUNT(*) AS bills, SUM(s.total) AS sales,
                  SUM(s.line_discount + s.bill_discount) AS discounts
           FROM sales s WHERE )sql" + completed() + R"sql( GROUP BY s.user_id) sb ON sb.user_id = u.id
LEFT JOIN (SELECT x.user_id, COUNT(*) AS refunds, SUM(x.total) AS total
           FROM sale_returns x WHERE )sql" + created_in("x") + R"sql( GROUP BY x.user_id) rb ON rb.user_id = u.id
ORDER BY sales DESC)sql";
  return {{"rows", query_rows(db, sql, {"name", "role", "bills", "sales", "discounts", "refunds", "refundTotal"},
                              range.values())}};
}

Json generic_report(db::Db& db, const DayRange& range) {
  static const std::string sql = R"sql(
SELECT COALESCE(NULLIF(ph.generic, ''), p.name) AS generic, GROUP_CONCAT(DISTINCT p.name),
       SUM(l.qty * l.unit_factor), SUM(l.total) AS sales, MIN(p.base_unit)
FROM sales s JOIN sale_lines l ON l.sale_id = s.id JOIN products p ON p.id = l.product_id
LEFT JOIN pharma_products ph ON ph.product_id = p.id
WHERE )sql" + completed() + " GROUP BY generic ORDER BY sales DESC";
  return {{"rows", query_rows(db, sql, {"generic", "brands", "qtyBase", "sales", "baseUnit"}, range.values())}};
}

Json manufacturer_report(db::Db& db, const DayRange& range, bool see_profit) {
  static const std::string sql = R"sql(
SELECT COALESCE(NULLIF(p.manufacturer, ''), 'Not set') AS manufacturer, COUNT(DISTINCT l.product_id),
       SUM(l.total) AS sales, SUM(l.total - l.cost)
FROM sales s JOIN sale_lines l ON l.sale_id = s.id JOIN products p ON p.id = l.product_id
WHERE )sql" + completed() + " GROUP BY manufacturer ORDER BY sales DESC";
  Json rows = query_rows(db, sql, {"manufacturer", "products", "sales", "profit"}, range.values());
  if (!see_profit) null_member(rows, "profit");
  return {{"rows", std::move(rows)}};
}

Json prescriptions_report(db::Db& db, const DayRange& range) {
  // Every completed sale against a prescription counts, whatever its date.
  Json rows = query_rows(db, R"sql(
SELECT COALESCE(d.name, 'No doctor recorded') AS doctor, COUNT(DISTINCT r.id) AS prescriptions,
       COALESCE(SUM(x.n), 0), COALESCE(SUM(x.total), 0)
FROM prescriptions r LEFT JOIN doctors d ON d.id = r.doctor_id
LEFT JOIN (SELECT prescription_id, COUNT(*) AS n, SUM(total) AS total FROM sales
           WHERE status = 'completed' AND prescription_id IS NOT NULL GROUP BY prescription_id) x
       ON x.prescription_id = r.id
WHERE r.date_written BETWEEN ?1 AND ?2
GROUP BY doctor ORDER BY prescriptions DESC)sql",
                         {"doctor", "prescriptions", "dispensed", "sales"}, {range.from, range.to});
  return {{"rows", std::move(rows)}};
}

Json controlled_report(db::Db& db, const DayRange& range) {
  // The balance runs over the product's whole history before the period is cut.
  static const std::string sql = R"sql(
WITH m AS (
  SELECT sm.id, sm.product_id, sm.batch_id, sm.qty, sm.kind, sm.ref_type, sm.ref_id, sm.note, sm.user_id,
         sm.created_at, ph.strength,
         SUM(sm.qty) OVER (PARTITION BY sm.product_id ORDER BY sm.created_at, sm.id) AS balance
  FROM stock_movements sm JOIN pharma_products ph ON ph.product_id = sm.product_id
  WHERE ph.controlled_schedule IS NOT NULL AND ph.controlled_schedule <> '')
SELECT m.created_at, m.kind,
       p.name || CASE WHEN m.strength IS NOT NULL AND m.strength <> '' THEN ' ' || m.strength ELSE '' END,
       b.batch_no, m.qty, p.base_unit, m.balance,
       CASE m.ref_type WHEN 'sale' THEN sa.invoice_no
                       WHEN 'purchase' THEN pu.number || ' · ' || COALESCE(pu.supplier_invoice_no, '')
                       WHEN 'return' THEN rt.return_no
                       ELSE m.note END,
       CASE WHEN m.ref_type = 'sale' THEN c.name END,
       CASE WHEN m.ref_type = 'sale' THEN dr.name END,
       CASE WHEN m.ref_type = 'sale' THEN sa.approved_by ELSE u.name END
FROM m JOIN products p ON p.id = m.product_id JOIN batches b ON b.id = m.batch_id
LEFT JOIN sales sa ON m.ref_type = 'sale' AND sa.id = m.ref_id
LEFT JOIN customers c ON c.id = sa.customer_id
LEFT JOIN prescriptions rx ON rx.id = sa.prescription_id
LEFT JOIN doctors dr ON dr.id = rx.doctor_id
LEFT JOIN purchases pu ON m.ref_type = 'purchase' AND pu.id = m.ref_id
LEFT JOIN sale_returns rt ON m.ref_type = 'return' AND rt.id = m.ref_id
LEFT JOIN users u ON u.id = m.user_id
WHERE )sql" + created_in("m") + " ORDER BY m.created_at DESC";
  return {{"rows", query_rows(db, sql,
                              {"createdAt", "kind", "name", "batchNo", "qty", "baseUnit", "balance", "ref", "patient",
                               "prescriber", "pharmacist"},
                              range.values())}};
}

Json purchases_report(db::Db& db, const DayRange& range) {
  Json rows = query_rows(db, R"sql(
SELECT pu.number, s.name, pu.supplier_invoice_no, COALESCE(pu.invoice_date, substr(pu.received_at, 1, 10)) AS day,
       pu.total
FROM purchases pu JOIN suppliers s ON s.id = pu.supplier_id
WHERE pu.status = 'received' AND day BETWEEN ?1 AND ?2 ORDER BY day DESC)sql",
                         {"number", "supplier", "invoiceNo", "date", "total"}, {range.from, range.to});
  return {{"rows", std::move(rows)}};
}

Json expenses_report(db::Db& db, const DayRange& range) {
  Json rows = query_rows(db, R"sql(
SELECT category, SUM(amount) AS amount, COUNT(*) FROM expenses
WHERE date BETWEEN ?1 AND ?2 GROUP BY category ORDER BY amount DESC)sql",
                         {"category", "amount", "count"}, {range.from, range.to});
  return {{"rows", std::move(rows)}};
}

Json movement_report(db::Db& db, bool see_profit) {
  std::string since30 = date_days_ago(30), since60 = date_days_ago(60);
  Json fast = query_rows(db, R"sql(
SELECT l.product_id, p.name, SUM(l.total) AS sales, SUM(l.qty * l.unit_factor), p.base_unit
FROM sales s JOIN sale_lines l ON l.sale_id = s.id JOIN products p ON p.id = l.product_id
WHERE s.status = 'completed' AND s.created_at >= ?1
GROUP BY l.product_id ORDER BY sales DESC LIMIT 15)sql",
                         {"id", "name", "sales", "qtyBase", "baseUnit"}, {since30});
  Json slow = query_rows(db, R"sql(
SELECT id, name, sold, stock, base_unit FROM (
  SELECT p.id, p.name, p.base_unit,
         COALESCE((SELECT -SUM(m.qty) FROM stock_movements m
                   WHERE m.product_id = p.id AND m.kind = 'sale' AND m.created_at >= ?1), 0) AS sold,
         COALESCE((SELECT SUM(b.qty_on_hand) FROM batches b WHERE b.product_id = p.id), 0) AS stock
  FROM products p WHERE p.active = 1)
WHERE stock > 0 AND sold > 0 AND sold * 4 < stock
ORDER BY CAST(sold AS REAL) / stock LIMIT 15)sql",
                         {"id", "name", "sold", "stock", "baseUnit"}, {since30});
  Json dead = query_rows(db, R"sql(
SELECT id, name, stock, value, last_sale, base_unit FROM (
  SELECT p.id, p.name, p.base_unit,
         (SELECT SUM(b.qty_on_hand) FROM batches b WHERE b.product_id = p.id) AS stock,
         (SELECT SUM(b.qty_on_hand * b.cost_per_base) FROM batches b WHERE b.product_id = p.id) AS value,
         (SELECT MAX(m.created_at) FROM stock_movements m WHERE m.product_id = p.id AND m.kind = 'sale') AS last_sale
  FROM products p WHERE p.active = 1)
WHERE stock > 0 AND (last_sale IS NULL OR last_sale < ?1)
ORDER BY value DESC LIMIT 30)sql",
                         {"id", "name", "stock", "value", "lastSale", "baseUnit"}, {since60});
  if (!see_profit) null_member(dead, "value");
  Json out = Json::object();
  out["fast"] = std::move(fast);
  out["slow"] = std::move(slow);
  out["dead"] = std::move(dead);
  return out;
}

Json valuation_report(db::Db& db, bool see_profit) {
  if (!see_profit) throw AppError::forbidden("Your role can't see stock value at cost.");
  Json rows = query_rows(db, R"sql(
SELECT COALESCE(NULLIF(p.category, ''), 'Uncategorised') AS category,
       SUM(b.qty_on_hand * b.cost_per_base) AS cost,
       SUM(b.qty_on_hand * COALESCE((SELECT u.price FROM product_units u
                                     WHERE u.product_id = p.id AND u.factor = 1 LIMIT 1), 0)),
       SUM(CASE WHEN b.exp_date < ?1 THEN b.qty_on_hand * b.cost_per_base ELSE 0.0 END),
       COUNT(DISTINCT p.id)
FROM batches b JOIN products p ON p.id = b.product_id
WHERE b.qty_on_hand > 0 AND p.active = 1
GROUP BY category ORDER BY cost DESC)sql",
                         {"category", "cost", "retail", "expired", "products"}, {today_local()});
  return {{"rows", std::move(rows)}};
}

}  // namespace

Json run_report(db::Db& db, const Session& session, const std::string& kind, const std::string& from,
                const std::string& to) {
  bool see_profit = can(session, "view_profit");
  if (kind == "movement") return movement_report(db, see_profit);
  if (kind == "valuation") return valuation_report(db, see_profit);
  DayRange range = day_range(from, to);
  if (kind == "sales" || kind == "profit") return sales_report(db, range, see_profit);
  if (kind == "staff") return staff_report(db, range);
  if (kind == "generic") return generic_report(db, range);
  if (kind == "manufacturer") return manufacturer_report(db, range, see_profit);
  if (kind == "prescriptions") return prescriptions_report(db, range);
  if (kind == "controlled") return controlled_report(db, range);
  if (kind == "purchases") return purchases_report(db, range);
  if (kind == "expenses") return expenses_report(db, range);
  throw AppError::invalid("Unknown report.");
}

}  // namespace tillane
