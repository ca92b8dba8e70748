#include "svc/purchases/transfer_record.h"

#include "db/settings.h"

namespace tillane {

namespace {

// ?1 is this computer's branch id, used only for the direction.
const char* const TRANSFER_SELECT = R"sql(SELECT t.id, t.number,
  COALESCE(fb.name, 'Other branch'), COALESCE(tb.name, 'Other branch'),
  CASE WHEN t.from_branch_id = ?1 THEN 'out' ELSE 'in' END,
  t.status,
  (SELECT COUNT(*) FROM transfer_lines l WHERE l.transfer_id = t.id),
  t.value, t.note, t.created_at, cu.name, t.received_at, ru.name
FROM transfers t
LEFT JOIN branches fb ON fb.id = t.from_branch_id
LEFT JOIN branches tb ON tb.id = t.to_branch_id
LEFT JOIN users cu ON cu.id = t.created_by
LEFT JOIN users ru ON ru.id = t.received_by)sql";

Json transfer_summary_from_row(const db::Stmt& st) {
  Json j = Json::object();
  j["id"] = st.text(0);
  j["number"] = st.text(1);
  j["fromBranch"] = st.text(2);
  j["toBranch"] = st.text(3);
  j["direction"] = st.text(4);
  j["status"] = st.text(5);
  j["items"] = st.i64(6);
  j["value"] = st.real(7);
  j["note"] = json_or_null(st.opt_text(8));
  j["createdAt"] = st.text(9);
  j["createdBy"] = json_or_null(st.opt_text(10));
  j["receivedAt"] = json_or_null(st.opt_text(11));
  j["receivedBy"] = json_or_null(st.opt_text(12));
  return j;
}

}  // namespace

std::string current_branch_id(db::Db& db) { return get_setting(db, "branch.id").value_or(""); }

Json list_transfers(db::Db& db, const std::string& here) {
  static const std::string sql = std::string(TRANSFER_SELECT) +
                                 " WHERE t.from_branch_id = ?1 OR t.to_branch_id = ?1"
                                 " ORDER BY t.status <> 'in_transit', t.created_at DESC LIMIT 300";
  auto& st = db.cached(sql);
  st.bind_all(here);
  Json out = Json::array();
  while (st.step()) out.push_back(transfer_summary_from_row(st));
  st.reset();
  return out;
}

Json get_transfer(db::Db& db, const std::string& here, const std::string& id) {
  static const std::string sql = std::string(TRANSFER_SELECT) + " WHERE t.id = ?2";
  auto& head = db.cached(sql);
  head.bind_all(here, id);
  if (!head.step()) {
    head.reset();
    throw AppError::no_rows();
  }
  Json j = transfer_summary_from_row(head);
  head.reset();

  auto& st = db.cached(R"sql(SELECT l.product_id,
  COALESCE(p.name || COALESCE(' ' || NULLIF(ph.strength, ''), ''), 'Product'),
  l.batch_id, b.batch_no, b.exp_date, l.qty_base, p.base_unit, l.qty_base * l.cost_per_base
FROM transfer_lines l
LEFT JOIN products p ON p.id = l.product_id
LEFT JOIN pharma_products ph ON ph.product_id = l.product_id
LEFT JOIN batches b ON b.id = l.batch_id
WHERE l.transfer_id = ?1 ORDER BY p.name)sql");
  st.bind_all(id);
  Json lines = Json::array();
  while (st.step()) {
    Json l = Json::object();
    l["productId"] = st.text(0);
    l["productName"] = st.text(1);
    l["batchId"] = st.text(2);
    l["batchNo"] = json_or_null(st.opt_text(3));
    l["expDate"] = json_or_null(st.opt_text(4));
    l["qtyBase"] = st.i64(5);
    l["baseUnit"] = json_or_null(st.opt_text(6));
    l["value"] = st.real(7);
    lines.push_back(std::move(l));
  }
  st.reset();
  j["lines"] = std::move(lines);
  return j;
}

Json list_branches(db::Db& db, const std::string& here) {
  auto& st = db.cached("SELECT id, name, address FROM branches ORDER BY name");
  Json out = Json::array();
  while (st.step()) {
    Json b = Json::object();
    std::string id = st.text(0);
    b["id"] = id;
    b["name"] = st.text(1);
    b["address"] = json_or_null(st.opt_text(2));
    b["thisBranch"] = id == here;
    out.push_back(std::move(b));
  }
  st.reset();
  return out;
}

}  // namespace tillane
