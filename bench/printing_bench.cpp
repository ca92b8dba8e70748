// Building a receipt's byte stream from a bill in memory: a 10-line bill with
// batches, a weighed line, serials, discounts, three payments and a customer
// balance, at both paper widths. Then the whole job print_receipt builds while
// it holds the database: settings, the stored bill and its layout.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "db/clock.h"
#include "db/settings.h"
#include "svc/printing/receipt.h"

namespace tillane::bench {
namespace {

SaleDetail ten_line_bill() {
  SaleDetail d;
  d.id = "sale-1";
  d.invoice_no = "C1-00042";
  d.created_at = "2025-03-07T09:05:00.000Z";
  d.user_name = "Bilal Ahmed";
  d.customer_id = "cust-1";
  d.customer_name = "Ahmed Raza";
  d.customer_balance = 1234550;
  for (int i = 0; i < 10; ++i) {
    SaleDetailLine l;
    l.name = "Paracetamol Tablets " + std::to_string(i);
    l.strength = "500mg";
    l.unit_name = "Strip";
    l.qty = 2 + i;
    l.unit_price = 3550 + i * 100;
    l.discount = i % 3 == 0 ? 500 : 0;
    l.total = l.qty * l.unit_price - l.discount;
    l.batches.push_back({"b1", "B-10" + std::to_string(i), "2027-01-31", 1, 0});
    l.batches.push_back({"b2", "B-20" + std::to_string(i), "2027-06-30", 1, 0});
    if (i == 4) {
      l.price_per = 1000;
      l.qty = 1250;
      l.unit_price = 48000;
      l.total = 60000;
    }
    if (i == 7) {
      l.serials = "SN0001,SN0002";
      l.warranty_until = "2026-03-07";
      l.attributes = Json::parse(R"({"size":"L","colour":"Blue"})");
    }
    d.subtotal += l.total;
    d.line_discount += l.discount;
    d.lines.push_back(std::move(l));
  }
  d.bill_discount = 1000;
  d.rounding = -25;
  d.total = d.subtotal - d.bill_discount + d.rounding;
  d.payments.push_back({"card", 100000, std::nullopt, std::nullopt});
  d.payments.push_back({"account", 50000, std::nullopt, std::nullopt});
  d.payments.push_back({"cash", d.total - 150000, d.total - 150000 + 5000, std::nullopt});
  d.change = 5000;
  return d;
}

void BM_BuildReceipt(benchmark::State& state) {
  SaleDetail bill = ten_line_bill();
  ReceiptSettings s;
  s.width = state.range(0) == 32 ? "58" : "80";
  s.business_name = "Shifa Pharmacy";
  s.business_address = "12 Main Boulevard, Gulberg III, Lahore";
  s.business_phone = "0300 1234567";
  s.business_license_no = "ABC-99";
  s.footer = "Goods once sold can be returned within 7 days with this receipt.";
  for (auto _ : state) {
    std::string bytes = receipt_stream(bill, s, true);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_BuildReceipt)->Arg(48)->Arg(32)->Unit(benchmark::kMicrosecond);

// A stored 10-line bill with two batches a line and two payments.
void store_bill(db::Db& db) {
  std::string now = now_rfc3339();
  db.run("INSERT INTO roles(id, name, created_at, updated_at) VALUES ('role-1', 'Owner', ?1, ?1)", now);
  db.run("INSERT INTO users(id, name, role_id, pin_hash, created_at, updated_at) "
         "VALUES ('user-1', 'Bilal Ahmed', 'role-1', 'x', ?1, ?1)",
         now);
  db.run("INSERT INTO sales(id, invoice_no, user_id, device_id, subtotal, total, created_at) "
         "VALUES ('sale-1', 'C1-00042', 'user-1', 'device-bench', 100000, 100000, ?1)",
         now);
  for (int i = 0; i < 10; ++i) {
    std::string p = "product-" + std::to_string(i), l = "line-" + std::to_string(i);
    db.run("INSERT INTO products(id, name, base_unit, created_at, updated_at) VALUES (?1, ?2, 'Tablet', ?3, ?3)", p,
           "Paracetamol Tablets " + std::to_string(i), now);
    db.run("INSERT INTO pharma_products(product_id, strength) VALUES (?1, '500mg')", p);
    db.run("INSERT INTO sale_lines(id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, total, sort) "
           "VALUES (?1, 'sale-1', ?2, 'Strip', 10, 2, 5000, 10000, ?3)",
           l, p, i);
    for (int b = 0; b < 2; ++b) {
      std::string id = p + "-b" + std::to_string(b);
      db.run("INSERT INTO batches(id, product_id, batch_no, exp_date, qty_on_hand, created_at, updated_at) "
             "VALUES (?1, ?2, ?3, '2027-01-31', 100, ?4, ?4)",
             id, p, "B-" + std::to_string(i) + std::to_string(b), now);
      db.run("INSERT INTO sale_line_batches(sale_line_id, batch_id, qty_base) VALUES (?1, ?2, 10)", l, id);
    }
  }
  db.run("INSERT INTO sale_payments(id, sale_id, method, amount) VALUES ('pay-1', 'sale-1', 'card', 50000)");
  db.run("INSERT INTO sale_payments(id, sale_id, method, amount, tendered) "
         "VALUES ('pay-2', 'sale-1', 'cash', 50000, 60000)");
  set_setting(db, "printer.receipt", "Counter");
  set_setting(db, "business.name", "Shifa Pharmacy");
  set_setting(db, "receipt.footer", "Goods once sold can be returned within 7 days with this receipt.");
}

void BM_ReceiptJob(benchmark::State& state) {
  auto app = memory_state();
  auto db = app->lock_db();
  store_bill(*db);
  Session owner{"user-1", "Bilal Ahmed", "role-1", "Owner", {}, std::nullopt};
  for (auto _ : state) {
    PrintJob job = receipt_job(*db, owner, "C1-00042", true);
    benchmark::DoNotOptimize(job);
  }
}
BENCHMARK(BM_ReceiptJob)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tillane::bench
