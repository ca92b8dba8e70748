#include "svc/customers/customer_page.h"

#include <unordered_map>

#include "svc/customers/customer_ledger.h"
#include "svc/customers/customer_record.h"
#include "svc/rx/prescription_record.h"

namespace tillane {

namespace {

Json recent_items(db::Db& db, const std::string& id) {
  auto& st = db.cached(R"sql(SELECT l.product_id,
  p.name || CASE WHEN ph.strength IS NOT NULL AND ph.strength <> '' THEN ' ' || ph.strength ELSE '' END,
  ph.generic, MAX(s.created_at), COUNT(*)
FROM sale_lines l JOIN sales s ON s.id = l.sale_id JOIN products p ON p.id = l.product_id
LEFT JOIN pharma_products ph ON ph.product_id = p.id
WHERE s.customer_id = ?1 AND s.status = 'completed' AND p.active = 1
GROUP BY l.product_id ORDER BY MAX(s.created_at) DESC LIMIT 12)sql");
  st.bind_all(id);
  Json a = Json::array();
  std::unordered_map<std::string, size_t> at;  // product id -> its row
  while (st.step()) {
    Json o = Json::object();
    o["productId"] = st.text(0);
    o["name"] = st.text(1);
    o["generic"] = json_or_null(st.opt_text(2));
    o["lastBought"] = st.text(3);
    o["unitName"] = nullptr;
    o["times"] = st.i64(4);
    at.emplace(st.text(0), a.size());
    a.push_back(std::move(o));
  }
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
