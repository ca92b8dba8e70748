#include "svc/products/adjust.h"

#include "app/session.h"
#include "base/limits.h"
#include "base/text.h"
#include "svc/products/ledger.h"
#include "svc/products/read_model.h"
#include "svc/setup/permissions.h"

namespace tillane {

AdjustInput decode_adjust_input(const Json& v) {
  RecordReader r(v, "AdjustInput", {"productId", "batchId", "qty", "reason", "note"});
  AdjustInput in;
  in.product_id = r.text("productId");
  in.batch_id = r.text("batchId");
  in.qty = r.integer("qty");
  in.reason = r.text("reason");
  in.note = r.opt_text("note");
  return in;
}

void adjust_stock(db::Db& db, const Session& session, const std::string& device_id, const AdjustInput& in) {
  if (in.qty == 0) fail_invalid("Enter how many to add or remove.");
  if (!text_within(in.reason, kMaxNameLength)) fail_invalid(too_long("The reason", kMaxNameLength));
  if (!text_within(in.note, kMaxNoteLength)) fail_invalid(too_long("The note", kMaxNoteLength));
  if (!quantity_in_range(in.qty))
    fail_invalid("Enter at most " + grouped(kMaxQuantity) + " to add or remove.");
  db::Tx tx(db);
  auto st = db.prepare(
      "SELECT b.qty_on_hand, b.cost_per_base, b.batch_no, p.name FROM batches b JOIN products p ON p.id = b.product_id "
      "WHERE b.id = ?1 AND b.product_id = ?2");
  st.bind_all(in.batch_id, in.product_id);
  if (!st.step()) throw AppError::no_rows();
  int64_t on_hand = st.i64(0);
  double cost = st.real(1);
  std::string batch_no = st.text(2);
  std::string product_name = st.text(3);
  st = db::Stmt();
  // Overflow of the sum is refused like a shortfall.
  int64_t after = 0;
  if (__builtin_add_overflow(on_hand, in.qty, &after) || after < 0)
    fail_invalid("Batch " + batch_no + " only has " + std::to_string(on_hand) + " in stock.");
  std::string note = in.note ? trim(*in.note) : std::string();
  std::string text = note.empty() ? in.reason : in.reason + " · " + note;
  record_stock_movement(db, in.product_id, in.batch_id, in.qty, "adjustment", std::string("adjustment"), std::nullopt,
                        cost, text, session.user_id, device_id);
  write_audit(db, session, device_id, "stock_adjust", "product", in.product_id,
              "Stock adjustment · " + product_name + " · batch " + batch_no + " · " + (in.qty > 0 ? "+" : "") +
                  std::to_string(in.qty) + " · " + text);
  tx.commit();
}

Json list_adjustments(db::Db& db, const Session& session) {
  bool values = can(session, Perm::view_profit);
  auto st = db.prepare(R"sql(
SELECT m.created_at, p.name, b.batch_no, m.qty, p.base_unit, m.qty * m.cost_per_base, m.note, u.name
FROM stock_movements m
JOIN products p ON p.id = m.product_id
JOIN batches b ON b.id = m.batch_id
LEFT JOIN users u ON u.id = m.user_id
WHERE m.kind = 'adjustment'
ORDER BY m.created_at DESC
LIMIT 300)sql");
  Json out = Json::array();
  while (st.step()) {
    Json r = Json::object();
    r["createdAt"] = st.text(0);
    r["productName"] = st.text(1);
    r["batchNo"] = st.text(2);
    r["qty"] = st.i64(3);
    r["baseUnit"] = st.text(4);
    r["value"] = values ? st.real(5) : 0.0;
    r["note"] = json_or_null(st.opt_text(6));
    r["userName"] = json_or_null(st.opt_text(7));
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tillane
