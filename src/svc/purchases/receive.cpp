#include "svc/purchases/receive.h"

#include <algorithm>
#include <cmath>

#include "base/dates.h"
#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"
#include "db/numbering.h"
#include "svc/products/ledger.h"
#include "svc/purchases/purchase_orders.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

ReceiveLine decode_receive_line(const Json& v) {
  RecordReader r(v, "ReceiveLine",
                 {"productId", "unitName", "qtyOrdered", "qty", "bonus", "batchNo", "mfgDate", "expDate", "unitCost",
                  "salePrice"});
  ReceiveLine l;
  l.product_id = r.text("productId");
  l.unit_name = r.text("unitName");
  l.qty_ordered = r.opt_int("qtyOrdered");
  l.qty = r.integer("qty");
  l.bonus = r.int_or("bonus", 0);
  l.batch_no = r.opt_text("batchNo");
  l.mfg_date = r.opt_text("mfgDate");
  l.exp_date = r.opt_text("expDate");
  l.unit_cost = r.integer("unitCost");
  l.sale_price = r.opt_int("salePrice");
  return l;
}

// The invoice date plus the terms; none when that leaves the four-digit years.
std::optional<std::string> due_date(std::chrono::sys_days invoice, int64_t terms_days) {
  auto due = add_days(invoice, std::max<int64_t>(terms_days, 0));
  if (!due) return std::nullopt;
  return format_date(*due);
}

int64_t unit_price(db::Db& db, const std::string& product_id, const std::string& unit_name) {
  auto& st = db.cached("SELECT price FROM product_units WHERE product_id = ?1 AND name = ?2");
  st.bind_all(product_id, unit_name);
  if (!st.step()) {
    st.reset();
    throw AppError::no_rows();
  }
  int64_t price = st.i64(0);
  st.reset();
  return price;
}

struct ProductFacts {
  std::string name;
  bool track_expiry = false;
};

ProductFacts product_facts(db::Db& db, const std::string& product_id) {
  auto& st = db.cached("SELECT name, track_expiry FROM products WHERE id = ?1");
  st.bind_all(product_id);
  if (!st.step()) {
    st.reset();
    throw AppError::no_rows();
  }
  ProductFacts f{st.text(0), st.i64(1) == 1};
  st.reset();
  return f;
}

// The checks of one kept line, in order, before anything is written.
void check_line(db::Db& db, const Session& session, const ReceiveLine& l, const std::string& today) {
  ProductFacts p = product_facts(db, l.product_id);
  const std::string& name = p.name;
  if (l.qty < 0 || l.bonus < 0 || l.unit_cost < 0) fail_invalid(name + ": quantities and cost can't be negative.");
  if (l.qty > kMaxQuantity || l.bonus > kMaxQuantity)
    fail_invalid(name + ": quantities can't be more than " + grouped(kMaxQuantity) + ".");
  if (l.unit_cost > kMaxMoney || !checked_money_product(l.qty, l.unit_cost))
    fail_invalid(name + ": the line can't be more than Rs " + fmt_rupees(kMaxMoney) + ".");
  if (p.track_expiry) {
    if (!trim_opt(l.batch_no)) fail_invalid(name + ": enter the batch number.");
    auto exp = trim_opt(l.exp_date);
    if (!exp) fail_invalid(name + ": enter the expiry date.");
    if (!parse_date(*exp)) fail_invalid(name + ": the expiry date is not valid.");
    if (*exp < today) fail_invalid(name + ": batch has already expired (" + *exp + ").");
    auto mfg = trim_opt(l.mfg_date);
    if (mfg && !(*mfg < *exp)) fail_invalid(name + ": expiry must be after the manufacturing date.");
  }
  if (l.sale_price) {
    if (*l.sale_price > kMaxMoney) fail_invalid(name + ": prices can't be more than Rs " + fmt_rupees(kMaxMoney) + ".");
    auto& st = db.cached("SELECT price FROM product_units WHERE product_id = ?1 AND name = ?2");
    st.bind_all(l.product_id, l.unit_name);
    int64_t current = st.step() ? st.i64(0) : 0;
    st.reset();
    if (*l.sale_price != current && !can(session, Perm::edit_products))
      fail_invalid(name + ": your role can't change sale prices. Keep Rs " + fmt_rupees(current) + ".");
  }
}

}  // namespace

ReceiveInput decode_receive_input(const Json& v) {
  RecordReader r(v, "ReceiveInput",
                 {"purchaseId", "supplierId", "supplierInvoiceNo", "invoiceDate", "discountPct", "paidNow", "lines"});
  ReceiveInput in;
  in.purchase_id = r.opt_text("purchaseId");
  in.supplier_id = r.text("supplierId");
  in.supplier_invoice_no = r.text("supplierInvoiceNo");
  in.invoice_date = r.text("invoiceDate");
  in.discount_pct = r.opt_real("discountPct").value_or(0.0);
  in.paid_now = r.opt_text("paidNow");
  r.required("lines");
  in.lines = r.list("lines", decode_receive_line);
  return in;
}

std::string receive_purchase(db::Db& db, const Session& session, const std::string& device_id,
                             const ReceiveInput& in) {
  require_perm(session, Perm::receive_purchases, "receive stock");
  std::string invoice_no = trim(in.supplier_invoice_no);
  if (invoice_no.empty()) fail_invalid("Enter the supplier's invoice number.");
  if (!text_within(invoice_no, kMaxNameLength)) fail_invalid(too_long("The invoice number", kMaxNameLength));
  for (const auto& l : in.lines)
    if (!text_within(l.batch_no, kMaxNameLength)) fail_invalid(too_long("A batch number", kMaxNameLength));
  auto invoice_day = parse_date(in.invoice_date);
  if (!invoice_day) fail_invalid("Enter the invoice date.");
  std::vector<const ReceiveLine*> kept;
  for (const auto& l : in.lines)
    if (l.qty > 0 || l.bonus > 0) kept.push_back(&l);
  if (kept.empty()) fail_invalid("Enter the quantity received for at least one item.");

  std::string today = today_local();
  db::Tx tx(db);
  auto& sup = db.cached("SELECT name, terms_days FROM suppliers WHERE id = ?1");
  sup.bind_all(in.supplier_id);
  if (!sup.step()) {
    sup.reset();
    fail_invalid("Choose the supplier.");
  }
  std::string supplier_name = sup.text(0);
  int64_t terms_days = sup.i64(1);
  sup.reset();

  if (auto earlier = db.opt_text(
          "SELECT number FROM purchases WHERE supplier_id = ?1 AND supplier_invoice_no = ?2 AND status = 'received'",
          in.supplier_id, invoice_no))
    fail_invalid("Invoice " + invoice_no + " from " + supplier_name + " was already received as " + *earlier + ".");

  for (const ReceiveLine* l : kept) check_line(db, session, *l, today);

  std::string now = now_rfc3339();
  int64_t subtotal = 0;
  for (const ReceiveLine* l : kept) {
    subtotal += l->qty * l->unit_cost;
    if (subtotal > kMaxMoney) fail_invalid("The bill can't be more than Rs " + fmt_rupees(kMaxMoney) + ".");
  }
  double percent = std::clamp(in.discount_pct, 0.0, 100.0);
  int64_t discount = static_cast<int64_t>(std::round(percent * static_cast<double>(subtotal) / 100.0));
  int64_t total = subtotal - discount;
  double ratio = subtotal > 0 ? static_cast<double>(total) / static_cast<double>(subtotal) : 1.0;

  std::string id;
  if (!in.purchase_id) {
    id = new_id();
    std::string number = next_doc_number(db, "GRN", "grn");
    db.run("INSERT INTO purchases (id, number, supplier_id, supplier_invoice_no, status, order_date, invoice_date, "
           "received_at, subtotal, discount, total, created_by, created_at, updated_at) "
           "VALUES (?1, ?2, ?3, ?4, 'received', ?5, ?5, ?6, ?7, ?8, ?9, ?10, ?6, ?6)",
           id, number, in.supplier_id, invoice_no, in.invoice_date, now, subtotal, discount, total, session.user_id);
  } else {
    id = *in.purchase_id;
    auto status = db.opt_text("SELECT status FROM purchases WHERE id = ?1", id);
    if (!status) throw AppError::no_rows();
    if (*status == "received") fail_invalid("This order was already received.");
    db.run("DELETE FROM purchase_lines WHERE purchase_id = ?1", id);
    db.run("UPDATE purchases SET supplier_id = ?2, supplier_invoice_no = ?3, status = 'received', invoice_date = ?4, "
           "received_at = ?5, updated_at = ?5, subtotal = ?6, discount = ?7, total = ?8 WHERE id = ?1",
           id, in.supplier_id, invoice_no, in.invoice_date, now, subtotal, discount, total);
  }

  std::vector<std::string> price_changes;
  int64_t sort = 0;
  for (const ReceiveLine* lp : kept) {
    const ReceiveLine& l = *lp;
    int64_t factor = purchase_unit_factor(db, l.product_id, l.unit_name);
    ProductFacts p = product_facts(db, l.product_id);
    auto base = checked_money_product(l.qty + l.bonus, factor);
    if (!base || *base > kMaxQuantity)
      fail_invalid(p.name + ": quantities can't be more than " + grouped(kMaxQuantity) + ".");
    double cost = *base >= 1 ? static_cast<double>(l.qty * l.unit_cost) * ratio / static_cast<double>(*base) : 0.0;
    auto batch_no = trim_opt(l.batch_no);
    auto mfg = trim_opt(l.mfg_date);
    std::optional<std::string> exp;
    if (p.track_expiry)
      exp = trim_opt(l.exp_date);
    else if (!batch_no)
      batch_no = "STOCK";
    std::string batch_id = find_or_create_batch(db, l.product_id, *batch_no, mfg, exp, *base, cost);
    record_stock_movement(db, l.product_id, batch_id, *base, "purchase", std::string("purchase"), id, cost, invoice_no,
                          session.user_id, device_id);
    db.run("INSERT INTO purchase_lines (id, purchase_id, product_id, unit_name, unit_factor, qty_ordered, qty_received, "
           "bonus_qty, batch_no, mfg_date, exp_date, unit_cost, sale_price, total, sort) "
           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
           new_id(), id, l.product_id, l.unit_name, factor, l.qty_ordered.value_or(l.qty), l.qty, l.bonus, *batch_no,
           mfg, exp, l.unit_cost, l.sale_price, l.unit_cost * l.qty, sort++);
    if (l.sale_price) {
      int64_t current = unit_price(db, l.product_id, l.unit_name);
      if (*l.sale_price != current && *l.sale_price > 0) {
        db.run("UPDATE product_units SET price = ?3 WHERE product_id = ?1 AND name = ?2", l.product_id, l.unit_name,
               *l.sale_price);
        price_changes.push_back(p.name + " " + l.unit_name + ": Rs " + fmt_rupees(current) + " → Rs " +
                                fmt_rupees(*l.sale_price));
      }
    }
  }

  db.run("INSERT INTO supplier_ledger (id, supplier_id, kind, amount, ref_type, ref_id, due_date, note, user_id, "
         "created_at) VALUES (?1, ?2, 'bill', ?3, 'purchase', ?4, ?5, ?6, ?7, ?8)",
         new_id(), in.supplier_id, total, id, due_date(*invoice_day, terms_days), "Bill " + invoice_no,
         session.user_id, now);
  if (in.paid_now) {
    db.run("INSERT INTO supplier_ledger (id, supplier_id, kind, amount, ref_type, ref_id, note, user_id, created_at) "
           "VALUES (?1, ?2, 'payment', ?3, 'purchase', ?4, ?5, ?6, ?7)",
           new_id(), in.supplier_id, -total, id, "Paid on delivery · " + *in.paid_now, session.user_id, now);
    if (*in.paid_now == "cash")
      db.run("INSERT INTO cash_movements (id, shift_id, kind, amount, ref_type, ref_id, note, user_id, created_at) "
             "VALUES (?1, ?2, 'supplier_payment', ?3, 'purchase', ?4, ?5, ?6, ?7)",
             new_id(), session.shift_id, -total, id, "Paid " + supplier_name + " for " + invoice_no, session.user_id,
             now);
  }
  write_audit(db, session, device_id, "receive", "purchase", id,
              "Received stock from " + supplier_name + " · bill " + invoice_no + " · Rs " + fmt_rupees(total));
  if (!price_changes.empty()) {
    std::string joined;
    for (const auto& c : price_changes) joined += (joined.empty() ? "" : "; ") + c;
    write_audit(db, session, device_id, "price_change", "purchase", id, "Changed sale price while receiving · " + joined);
  }
  tx.commit();
  return id;
}

}  // namespace tillane
