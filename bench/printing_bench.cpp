// Building a receipt's byte stream from a bill in memory: a 10-line bill with
// batches, a weighed line, serials, discounts, three payments and a customer
// balance, at both paper widths.
#include <benchmark/benchmark.h>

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

}  // namespace
}  // namespace tillane::bench
