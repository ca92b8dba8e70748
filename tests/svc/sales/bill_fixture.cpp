#include "svc/sales/bill_fixture.h"

#include "db/numbering.h"
#include "db/settings.h"

namespace tillane::testing {

BillShop::BillShop() {
  panadol = add(with_tracking(simple_product("Panadol")));
  brufen = add(simple_product("Brufen"));
  panadol_a = stock(panadol, "A", 50, 2.0, "2026-01-31");
  panadol_b = stock(panadol, "B", 50, 3.0, "2027-06-30");
  brufen_x = stock(brufen, "X", 100, 1.5);
}

std::string BillShop::add_customer(const std::string& name, const std::string& phone) {
  auto db = state.lock_db();
  std::string id = new_id();
  db->run("INSERT INTO customers (id, name, phone, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)", id, name,
          phone, now_rfc3339());
  return id;
}

std::string BillShop::ring_up(const TestBill& bill) {
  if (bill.at) set_clock_for_tests(*bill.at);
  auto db = state.lock_db();
  db::Tx tx(*db);
  std::string sale_id = new_id();
  std::string created = now_rfc3339();
  std::string invoice = get_setting_or(*db, "invoice.prefix", "C1-") + zero_pad(next_seq(*db, "invoice"), 5);
  int64_t subtotal = 0, line_discount = 0;
  for (const auto& l : bill.lines) {
    subtotal += l.qty * l.unit_price;
    line_discount += l.discount;
  }
  int64_t total = subtotal - line_discount - bill.bill_discount + bill.rounding;
  std::string user = ShopFixture::id(bill.user);
  db->run(R"(INSERT INTO sales (id, invoice_no, customer_id, user_id, device_id, status, subtotal, line_discount,
             bill_discount, rounding, total, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12))",
          sale_id, invoice, bill.customer_id, user, bill.device_id.empty() ? state.device_id : bill.device_id,
          bill.status, subtotal, line_discount, bill.bill_discount, bill.rounding, total, created);
  int sort = 0;
  for (const auto& l : bill.lines) {
    std::string line_id = new_id();
    db->run(R"(INSERT INTO sale_lines (id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, discount,
               total, sort, serials) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11))",
            line_id, sale_id, l.product_id, l.unit_name, l.factor, l.qty, l.unit_price, l.discount,
            l.qty * l.unit_price - l.discount, sort++, l.serials);
    for (const auto& [batch, qty] : l.batches) {
      db->run("INSERT INTO sale_line_batches (sale_line_id, batch_id, qty_base) VALUES (?1, ?2, ?3)", line_id, batch,
              qty);
      record_stock_movement(*db, l.product_id, batch, -qty, "sale", std::string("sale"), sale_id, 0.0, std::nullopt,
                            user, state.device_id);
    }
  }
  std::vector<TestPayment> pays = bill.payments;
  if (pays.empty() && !bill.unpaid) pays.push_back(TestPayment{"cash", total, std::nullopt});
  for (const auto& p : pays)
    db->run("INSERT INTO sale_payments (id, sale_id, method, amount, tendered) VALUES (?1, ?2, ?3, ?4, ?5)", new_id(),
            sale_id, p.method, p.amount, p.tendered);
  tx.commit();
  set_clock_for_tests(catalogue_now());
  return sale_id;
}

std::string BillShop::invoice_of(const std::string& sale_id) {
  auto db = state.lock_db();
  return *db->opt_text("SELECT invoice_no FROM sales WHERE id = ?1", sale_id);
}

std::vector<std::string> BillShop::line_ids(const std::string& sale_id) {
  auto db = state.lock_db();
  auto st = db->prepare("SELECT id FROM sale_lines WHERE sale_id = ?1 ORDER BY sort");
  st.bind_all(sale_id);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

}  // namespace tillane::testing
