#include "svc/customers/customer_page.h"

#include <unordered_map>

#include "svc/customers/customer_ledger.h"
#include "svc/customers/customer_record.h"
#include "svc/rx/prescription_record.h"

namespace tillane {

namespace {

Json recent_items(db::Db& db, const std::string& id) {
  // The customer's products by their latest completed bill, newest first
  // (ties by product id, last first), from the customer's own lines; each product's name
  // is then read only until twelve live ones are found.
  auto& bought = db.cached(R"sql(SELECT l.product_id, MAX(s.created_at) AS last, COUNT(*)
FROM sales s CROSS JOIN sale_lines l ON l.sale_id = s.id
WHERE s.customer_id = ?1 AND s.status = 'completed'
GROUP BY l.product_id ORDER BY last DESC, l.product_id DESC)sql");
  auto& product = db.cached(R"sql(SELECT
  p.name || CASE WHEN ph.strength IS NOT NULL AND ph.strength <> '' THEN ' ' || ph.strength ELSE '' END,
  ph.generic
FROM products p LEFT JOIN pharma_products ph ON ph.product_id = p.id
WHERE p.id = ?1 AND p.active = 1)sql");
  bought.bind_all(id);
  Json a = Json::array();
  std::unordered_map<std::string, size_t> at;  // product id -> its row
  while (a.size() < 12 && bought.step()) {
    std::string product_id = bought.text(0);
    product.bind_all(product_id);
    if (product.step()) {
      Json o = Json::object();
      o["productId"] = product_id;
      o["name"] = product.text(0);
      o["generic"] = json_or_null(product.opt_text(1));
      o["lastBought"] = bought.text(1);
      o["unitName"] = nullptr;
      o["times"] = bought.i64(2);
      at.emplace(product_id, a.size());
      a.push_back(std::move(o));
    }
    product.reset();
  }
  bought.reset();
  if (at.empty()) return a;
  // The unit of each product's latest line on any of the customer's bills,
  // from the customer's own lines newest first rather than from every line
  // of the product in the shop.
  auto& units = db.cached(R"sql(SELECT l.product_id, l.unit_name FROM sales s CROSS JOIN sale_lines l ON l.sale_id = s.id
WHERE s.customer_id = ?1 ORDER BY s.created_at DESC)sql");
  units.bind_all(id);
  size_t left = at.size();
  while (left > 0 && units.step()) {
    auto it = at.find(units.text(0));
    if (it == at.end() || !a[it->second]["unitName"].is_null()) continue;
    a[it->second]["unitName"] = units.text(1);
    --left;
  }
  units.reset();
  return a;
}

Json recent_sales(db::Db& db, const std::string& id) {
  auto& st = db.cached(R"sql(SELECT s.id, s.invoice_no, s.created_at,
  (SELECT COUNT(*) FROM sale_lines l WHERE l.sale_id = s.id), s.total,
  (SELECT GROUP_CONCAT(method, ', ') FROM sale_payments p WHERE p.sale_id = s.id)
FROM sales s WHERE s.customer_id = ?1 AND s.status = 'completed'
ORDER BY s.created_at DESC LIMIT 100)sql");
  st.bind_all(id);
  Json a = Json::array();
  while (st.step()) {
    Json o = Json::object();
    o["id"] = st.text(0);
    o["invoiceNo"] = st.text(1);
    o["createdAt"] = st.text(2);
    o["items"] = st.i64(3);
    o["total"] = st.i64(4);
    o["methods"] = st.opt_text(5).value_or("");
    a.push_back(std::move(o));
  }
  return a;
}

}  // namespace

Json get_customer(db::Db& db, const std::string& id) {
  Customer c;
  try {
    c = load_customer(db, id);
  } catch (const AppError& e) {
    if (e.kind() == AppError::Kind::Db && e.payload() == AppError::no_rows().payload())
      fail_invalid("This customer no longer exists.");
    throw;
  }
  c.refill_due = customer_refill_due(db, c.id);
  Json out = Json::object();
  out["customer"] = customer_json(c);
  serialize_ledger(out, customer_ledger(db, c.id));
  out["recentItems"] = recent_items(db, c.id);
  out["sales"] = recent_sales(db, c.id);
  return out;
}

}  // namespace tillane
