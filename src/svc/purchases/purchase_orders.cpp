#include "svc/purchases/purchase_orders.h"

#include <algorithm>

#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"
#include "db/numbering.h"
#include "svc/products/ledger.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

OrderLine decode_order_line(const Json& v) {
  RecordReader r(v, "OrderLine", {"productId", "unitName", "qty", "unitCost"});
  return OrderLine{r.text("productId"), r.text("unitName"), r.integer("qty"), r.integer("unitCost")};
}

// Bounds of one kept line, checked before anything is written.
void check_order_line(const OrderLine& l) {
  if (l.qty > kMaxQuantity) fail_invalid("Quantities can't be more than " + grouped(kMaxQuantity) + ".");
  if (l.unit_cost > kMaxMoney) fail_invalid("Costs can't be more than Rs " + fmt_rupees(kMaxMoney) + ".");
  if (!checked_money_product(l.qty, std::max<int64_t>(l.unit_cost, 0)))
    fail_invalid("A line can't be more than Rs " + fmt_rupees(kMaxMoney) + ".");
}

}  // namespace

OrderInput decode_order_input(const Json& v) {
  RecordReader r(v, "OrderInput", {"id", "supplierId", "expectedDate", "notes", "status", "lines"});
  OrderInput in;
  in.id = r.opt_text("id");
  in.supplier_id = r.text("supplierId");
  in.expected_date = r.opt_text("expectedDate");
  in.notes = r.opt_text("notes");
  in.status = r.text("status");
  r.required("lines");
  in.lines = r.list("lines", decode_order_line);
  return in;
}

int64_t purchase_unit_factor(db::Db& db, const std::string& product_id, const std::string& unit_name) {
  auto& st = db.cached("SELECT factor FROM product_units WHERE product_id = ?1 AND name = ?2");
  st.bind_all(product_id, unit_name);
  if (!st.step()) {
    st.reset();
    fail_invalid("Unit " + unit_name + " is not set up for one of the products.");
  }
  int64_t factor = st.i64(0);
  st.reset();
  return factor;
}

std::string save_purchase_order_tx(db::Db& db, const Session& session, const std::string& device_id,
                                   const OrderInput& in) {
  require_perm(session, Perm::receive_purchases, "create purchase orders");
  bool any = false;
  for (const auto& l : in.lines)
    if (l.qty > 0) {
      any = true;
      check_order_line(l);
    }
  if (!any) fail_invalid("Add at least one item to order.");
  if (!text_within(in.notes, kMaxNoteLength)) fail_invalid(too_long("Notes", kMaxNoteLength));
  std::string status = in.status == "ordered" ? "ordered" : "draft";
  auto expected = trim_opt(in.expected_date);
  auto notes = trim_opt(in.notes);

  db::Tx tx(db);
  std::string now = now_rfc3339();
  std::string id;
  if (in.id) {
    id = *in.id;
    auto stored = db.opt_text("SELECT status FROM purchases WHERE id = ?1", id);
    if (!stored) throw AppError::no_rows();
    if (*stored == "received" || *stored == "cancelled") fail_invalid("This order is already closed.");
    db.run("UPDATE purchases SET supplier_id = ?2, expected_date = ?3, notes = ?4, status = ?5, updated_at = ?6 "
           "WHERE id = ?1",
           id, in.supplier_id, expected, notes, status, now);
    db.run("DELETE FROM purchase_lines WHERE purchase_id = ?1", id);
  } else {
    id = new_id();
    std::string number = next_doc_number(db, "PO", "po");
    db.run("INSERT INTO purchases (id, number, supplier_id, status, order_date, expected_date, notes, created_by, "
           "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
           id, number, in.supplier_id, status, today_local(), expected, notes, session.user_id, now);
  }
  int64_t sort = 0;
  for (const auto& l : in.lines) {
    if (l.qty <= 0) continue;
    int64_t factor = purchase_unit_factor(db, l.product_id, l.unit_name);
    int64_t cost = std::max<int64_t>(l.unit_cost, 0);
    db.run("INSERT INTO purchase_lines (id, purchase_id, product_id, unit_name, unit_factor, qty_ordered, unit_cost, "
           "total, sort) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
           new_id(), id, l.product_id, l.unit_name, factor, l.qty, cost, cost * l.qty, sort++);
  }
  write_audit(db, session, device_id, "purchase_order", "purchase", id, "Saved purchase order (" + status + ")");
  tx.commit();
  return id;
}

void cancel_purchase(db::Db& db, const Session& session, const std::string& device_id, const std::string& id) {
  db::Tx tx(db);
  int64_t changed = db.run(
      "UPDATE purchases SET status = 'cancelled', updated_at = ?2 WHERE id = ?1 AND status IN ('draft', 'ordered')", id,
      now_rfc3339());
  if (changed == 0) fail_invalid("Only open orders can be cancelled.");
  write_audit(db, session, device_id, "purchase_cancel", "purchase", id, "Cancelled purchase order");
  tx.commit();
}

}  // namespace tillane
