#include "svc/products/expiry.h"

#include "svc/products/read_model.h"
#include "svc/setup/permissions.h"

namespace tillane {

Json expiry_rows(db::Db& db, const Session& session) {
  bool values = can(session, Perm::view_profit);
  auto st = db.prepare(R"sql(
SELECT p.id, p.name, ph.strength, p.base_unit, b.id, b.batch_no, b.exp_date, b.qty_on_hand,
  b.qty_on_hand * b.cost_per_base, s.name
FROM batches b
JOIN products p ON p.id = b.product_id
LEFT JOIN pharma_products ph ON ph.product_id = p.id
LEFT JOIN suppliers s ON s.id = p.supplier_id
WHERE b.qty_on_hand > 0 AND b.exp_date IS NOT NULL AND p.active = 1
ORDER BY b.exp_date)sql");
  Json out = Json::array();
  while (st.step()) {
    Json r = Json::object();
    r["productId"] = st.text(0);
    r["productName"] = st.text(1);
    r["strength"] = json_or_null(st.opt_text(2));
    r["baseUnit"] = st.text(3);
    r["batchId"] = st.text(4);
    r["batchNo"] = st.text(5);
    r["expDate"] = st.text(6);
    r["qty"] = st.i64(7);
    r["value"] = values ? st.real(8) : 0.0;
    r["supplierName"] = json_or_null(st.opt_text(9));
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tillane
