#include "svc/purchases/purchase_record.h"

#include "base/limits.h"
#include "base/text.h"

namespace tillane {

namespace {

const char* const PURCHASE_SELECT = R"sql(SELECT p.id, p.number, p.supplier_id, s.name, p.supplier_invoice_no,
  p.status, p.order_date, p.expected_date, p.invoice_date, p.received_at,
  CASE WHEN p.status = 'received' THEN p.total
    ELSE (SELECT COALESCE(SUM(qty_ordered * unit_cost), 0) FROM purchase_lines l WHERE l.purchase_id = p.id) END,
  (SELECT COUNT(*) FROM purchase_lines l WHERE l.purchase_id = p.id),
  p.created_at
FROM purchases p JOIN suppliers s ON s.id = p.supplier_id)sql";

PurchaseRow purchase_from_row(const db::Stmt& st) {
  PurchaseRow p;
  p.id = st.text(0);
  p.number = st.text(1);
  p.supplier_id = st.text(2);
  p.supplier_name = st.text(3);
  p.supplier_invoice_no = st.opt_text(4);
  p.status = st.text(5);
  p.order_date = st.opt_text(6);
  p.expected_date = st.opt_text(7);
  p.invoice_date = st.opt_text(8);
  p.received_at = st.opt_text(9);
  p.total = st.i64(10);
  p.line_count = st.i64(11);
  p.created_at = st.text(12);
  return p;
}

const char* status_condition(const std::optional<std::string>& status) {
  if (status == "orders") return "p.status IN ('draft', 'ordered')";
  if (status == "received") return "p.status = 'received'";
  return "p.status <> 'cancelled'";
}

}  // namespace

std::vector<PurchaseRow> list_purchases(db::Db& db, const std::optional<std::string>& status,
                                        const std::optional<std::string>& q,
                                        const std::optional<std::string>& supplier_id) {
  if (!text_within(trim_opt(q), kMaxSearchLength)) fail_invalid(search_too_long());
  // The page of purchases is chosen first from the purchases alone: the
  // supplier test (and the name search) is a look-up in the suppliers' ids
  // taken once, and the names are joined for the page only. The lines'
  // amounts and counts come from their purchase index for just those rows.
  std::string sql = R"sql(WITH page AS MATERIALIZED (
  SELECT p.id, p.number, p.supplier_id, p.supplier_invoice_no, p.status, p.order_date,
    p.expected_date, p.invoice_date, p.received_at, p.total, p.created_at,
    CASE p.status WHEN 'ordered' THEN 0 WHEN 'draft' THEN 1 ELSE 2 END AS grp
  FROM purchases p
  WHERE )sql" + std::string(status_condition(status)) +
                    R"sql( AND +p.supplier_id IN (SELECT id FROM suppliers)
    AND (?1 = '' OR p.number LIKE ?2 OR p.supplier_id IN (SELECT id FROM suppliers WHERE name LIKE ?2)
         OR p.supplier_invoice_no LIKE ?2)
    AND (?3 IS NULL OR p.supplier_id = ?3)
  ORDER BY grp, p.created_at DESC
  LIMIT 500),
lines AS MATERIALIZED (
  SELECT l.purchase_id, COUNT(*) AS n, COALESCE(SUM(l.qty_ordered * l.unit_cost), 0) AS amount
  FROM purchase_lines l WHERE l.purchase_id IN (SELECT id FROM page) GROUP BY l.purchase_id)
SELECT g.id, g.number, g.supplier_id, s.name, g.supplier_invoice_no, g.status, g.order_date,
  g.expected_date, g.invoice_date, g.received_at,
  CASE WHEN g.status = 'received' THEN g.total ELSE COALESCE(n.amount, 0) END,
  COALESCE(n.n, 0), g.created_at
FROM page g CROSS JOIN suppliers s ON s.id = g.supplier_id LEFT JOIN lines n ON n.purchase_id = g.id
ORDER BY g.grp, g.created_at DESC)sql";
  std::string text = trim(q.value_or(""));
  auto& st = db.cached(sql);
  st.bind_all(text, "%" + text + "%", supplier_id);
  std::vector<PurchaseRow> out;
  while (st.step()) out.push_back(purchase_from_row(st));
  return out;
}

Json get_purchase(db::Db& db, const std::string& id) {
  static const std::string row_sql = std::string(PURCHASE_SELECT) + " WHERE p.id = ?1";
  auto& row = db.cached(row_sql);
  row.bind_all(id);
  if (!row.step()) {
    row.reset();
    throw AppError::no_rows();
  }
  PurchaseRow p = purchase_from_row(row);
  row.reset();

  auto& head = db.cached(
      "SELECT p.notes, p.subtotal, p.discount, s.terms_days FROM purchases p JOIN suppliers s ON s.id = p.supplier_id "
      "WHERE p.id = ?1");
  head.bind_all(id);
  if (!head.step()) {
    head.reset();
    throw AppError::no_rows();
  }
  Json j = Json::object();
  j["purchase"] = purchase_row_json(p);
  j["notes"] = json_or_null(head.opt_text(0));
  j["subtotal"] = head.i64(1);
  j["discount"] = head.i64(2);
  j["termsDays"] = head.i64(3);
  head.reset();

  auto& st = db.cached(R"sql(SELECT l.id, l.product_id,
  p.name || CASE WHEN ph.strength IS NOT NULL AND ph.strength <> '' THEN ' ' || ph.strength ELSE '' END,
  p.manufacturer, p.track_expiry, l.unit_name, l.unit_factor, l.qty_ordered, l.qty_received, l.bonus_qty,
  l.batch_no, l.mfg_date, l.exp_date, l.unit_cost, l.sale_price,
  COALESCE((SELECT price FROM product_units u WHERE u.product_id = l.product_id AND u.name = l.unit_name), 0),
  l.total
FROM purchase_lines l JOIN products p ON p.id = l.product_id
LEFT JOIN pharma_products ph ON ph.product_id = p.id
WHERE l.purchase_id = ?1 ORDER BY l.sort)sql");
  st.bind_all(id);
  Json lines = Json::array();
  while (st.step()) {
    Json l = Json::object();
    l["id"] = st.text(0);
    l["productId"] = st.text(1);
    l["productName"] = st.text(2);
    l["manufacturer"] = json_or_null(st.opt_text(3));
    l["trackExpiry"] = st.i64(4) == 1;
    l["unitName"] = st.text(5);
    l["unitFactor"] = st.i64(6);
    l["qtyOrdered"] = st.i64(7);
    l["qtyReceived"] = st.i64(8);
    l["bonusQty"] = st.i64(9);
    l["batchNo"] = json_or_null(st.opt_text(10));
    l["mfgDate"] = json_or_null(st.opt_text(11));
    l["expDate"] = json_or_null(st.opt_text(12));
    l["unitCost"] = st.i64(13);
    l["salePrice"] = json_or_null(st.opt_i64(14));
    l["currentPrice"] = st.i64(15);
    l["total"] = st.i64(16);
    lines.push_back(std::move(l));
  }
  j["lines"] = std::move(lines);
  return j;
}

Json purchase_row_json(const PurchaseRow& p) {
  Json j = Json::object();
  j["id"] = p.id;
  j["number"] = p.number;
  j["supplierId"] = p.supplier_id;
  j["supplierName"] = p.supplier_name;
  j["supplierInvoiceNo"] = json_or_null(p.supplier_invoice_no);
  j["status"] = p.status;
  j["orderDate"] = json_or_null(p.order_date);
  j["expectedDate"] = json_or_null(p.expected_date);
  j["invoiceDate"] = json_or_null(p.invoice_date);
  j["receivedAt"] = json_or_null(p.received_at);
  j["total"] = p.total;
  j["lineCount"] = p.line_count;
  j["createdAt"] = p.created_at;
  return j;
}

Json purchase_rows_json(const std::vector<PurchaseRow>& list) {
  Json a = Json::array();
  for (const auto& p : list) a.push_back(purchase_row_json(p));
  return a;
}

}  // namespace tillane
