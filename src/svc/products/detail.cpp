#include "svc/products/detail.h"

#include "db/clock.h"
#include "svc/products/read_model.h"

namespace tillane {

Json get_product(db::Db& db, const Session& session, const std::string& id) {
  Product product = load_product(db, id);
  mask_product_costs(product, session);
  bool costs = can_see_costs(session);

  Json all_batches = Json::array();
  for (auto& b : list_product_batches(db, id, true)) {
    if (!costs) b.cost_per_base = 0;
    all_batches.push_back(batch_json(b));
  }

  Json movements = Json::array();
  {
    auto& st = db.cached(R"sql(
SELECT m.id, m.created_at, m.kind, m.qty, b.batch_no,
  CASE m.ref_type
    WHEN 'sale' THEN (SELECT invoice_no FROM sales WHERE id = m.ref_id)
    WHEN 'purchase' THEN (SELECT number FROM purchases WHERE id = m.ref_id)
    WHEN 'return' THEN (SELECT return_no FROM sale_returns WHERE id = m.ref_id)
    ELSE NULL END,
  m.note, u.name
FROM stock_movements m
JOIN batches b ON b.id = m.batch_id
LEFT JOIN users u ON u.id = m.user_id
WHERE m.product_id = ?1
ORDER BY m.created_at DESC
LIMIT 200)sql");
    st.bind_all(id);
    while (st.step()) {
      Json m = Json::object();
      m["id"] = st.text(0);
      m["createdAt"] = st.text(1);
      m["kind"] = st.text(2);
      m["qty"] = st.i64(3);
      m["batchNo"] = st.text(4);
      m["reference"] = json_or_null(st.opt_text(5));
      m["note"] = json_or_null(st.opt_text(6));
      m["userName"] = json_or_null(st.opt_text(7));
      movements.push_back(std::move(m));
    }
  }

  Json purchases = Json::array();
  {
    auto& st = db.cached(R"sql(
SELECT p.id, p.number, s.name, COALESCE(p.invoice_date, substr(p.received_at, 1, 10)),
  l.unit_name, l.qty_received, l.bonus_qty, l.unit_cost, l.batch_no
FROM purchase_lines l
JOIN purchases p ON p.id = l.purchase_id
JOIN suppliers s ON s.id = p.supplier_id
WHERE l.product_id = ?1 AND p.status = 'received'
ORDER BY p.received_at DESC
LIMIT 30)sql");
    st.bind_all(id);
    while (st.step()) {
      Json l = Json::object();
      l["purchaseId"] = st.text(0);
      l["number"] = st.text(1);
      l["supplierName"] = st.text(2);
      l["date"] = json_or_null(st.opt_text(3));
      l["unitName"] = st.text(4);
      l["qty"] = st.i64(5);
      l["bonus"] = st.i64(6);
      l["unitCost"] = costs ? st.i64(7) : int64_t{0};
      l["batchNo"] = json_or_null(st.opt_text(8));
      purchases.push_back(std::move(l));
    }
  }

  Json daily = Json::array();
  {
    auto& st = db.cached(
        "SELECT date(created_at, 'localtime') d, -SUM(qty) FROM stock_movements "
        "WHERE product_id = ?1 AND kind IN ('sale', 'sale_return') AND created_at >= ?2 GROUP BY d ORDER BY d");
    st.bind_all(id, date_days_ago(30));
    while (st.step()) daily.push_back(Json::array({st.text(0), st.i64(1)}));
  }

  Json j = Json::object();
  j["product"] = product_json(product);
  j["allBatches"] = std::move(all_batches);
  j["movements"] = std::move(movements);
  j["purchases"] = std::move(purchases);
  j["dailySales"] = std::move(daily);
  return j;
}

}  // namespace tillane
