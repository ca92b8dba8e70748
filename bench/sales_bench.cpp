// The sale and bill look-up commands on the generated sales shop (100,000
// products, a year of 200,000 bills and 1,000,000 lines), through the command
// table as the till calls them. Each benchmark reports the median and the
// worst call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "bench_support.h"
#include "app/command_table.h"
#include "wiring.h"
#include "catalogue_gen.h"
#include "db/connection.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"

namespace tillane::bench {
namespace {

struct SalesTill {
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> state;
  std::vector<std::pair<std::string, int64_t>> plain;  // product id, Tablet price
  int64_t controlled_price = 0;
  SalesTill() {
    const BigShop& shop = big_sales_shop();
    db::Db db = db::Db::open(shop.db_path);
    db::configure_main_connection(db);
    for (const auto& id : shop.sales.plain_products)
      plain.emplace_back(id, *db.opt_i64("SELECT price FROM product_units WHERE product_id = ?1 AND name = 'Tablet'", id));
    if (!shop.sales.controlled_product.empty())
      controlled_price = *db.opt_i64("SELECT price FROM product_units WHERE product_id = ?1 AND name = 'Tablet'",
                                     shop.sales.controlled_product);
    Session cashier = load_session(db, shop.sales.cashier_id);
    cashier.shift_id = shop.sales.open_shift_id;
    state = std::make_shared<AppState>(shop.sales.device_id, shop.db_path.parent_path(), shop.db_path,
                                       std::make_shared<SyncWake>(), std::move(db));
    registry.set(state);
    // As the program does once set up: checkpoints on a thread of their own.
    state->start_wal_checkpoints();
    register_all_commands(table);
    set_session(*state, cashier);
  }
  Json call(const char* name, const Json& args) {
    return call_ok(table, name, args);
  }
};

SalesTill& till() {
  static SalesTill t;
  return t;
}


int64_t rounded(int64_t t) { return static_cast<int64_t>(std::round(static_cast<double>(t) / 100.0)) * 100; }

// n plain lines, rotating through the products; the total the till shows.
Json plain_lines(SalesTill& t, size_t i, size_t n, int64_t& total) {
  Json lines = Json::array();
  total = 0;
  for (size_t k = 0; k < n; ++k) {
    const auto& [id, price] = t.plain[(i * n + k) % t.plain.size()];
    int64_t qty = 1 + static_cast<int64_t>(k % 3);
    lines.push_back({{"productId", id}, {"unitName", "Tablet"}, {"qty", qty}});
    total += price * qty;
  }
  return lines;
}

Json ten_lines(SalesTill& t, size_t i, int64_t& total) { return plain_lines(t, i, 10, total); }

void BM_CompleteSale10LinesCash(benchmark::State& state) {
  SalesTill& t = till();
  timed(state, [&](size_t i) {
    int64_t total = 0;
    Json lines = ten_lines(t, i, total);
    total = rounded(total);
    Json in = {{"lines", lines},
               {"payments", Json::array({{{"method", "cash"}, {"amount", total}, {"tendered", total + 5000}}})},
               {"expectedTotal", total}};
    benchmark::DoNotOptimize(t.call("complete_sale_cmd", {{"input", in}}));
  });
}
BENCHMARK(BM_CompleteSale10LinesCash)->Unit(benchmark::kMillisecond)->Iterations(1000);

// A full basket: the till's paid sale of fifty lines to its receipt.
void BM_CompleteSale50LinesCash(benchmark::State& state) {
  SalesTill& t = till();
  timed(state, [&](size_t i) {
    int64_t total = 0;
    Json lines = plain_lines(t, i, 50, total);
    total = rounded(total);
    Json in = {{"lines", lines},
               {"payments", Json::array({{{"method", "cash"}, {"amount", total}, {"tendered", total + 5000}}})},
               {"expectedTotal", total}};
    benchmark::DoNotOptimize(t.call("complete_sale_cmd", {{"input", in}}));
  });
}
BENCHMARK(BM_CompleteSale50LinesCash)->Unit(benchmark::kMillisecond)->Iterations(300);

// Nine plain lines and a controlled medicine approved by a pharmacist's PIN:
// the PIN hash check dominates.
void BM_CompleteSaleControlledWithApprovalPin(benchmark::State& state) {
  SalesTill& t = till();
  const SalesData& sd = big_sales_shop().sales;
  if (sd.controlled_product.empty()) {
    state.SkipWithError("no controlled product generated");
    return;
  }
  timed(state, [&](size_t i) {
    int64_t total = 0;
    Json lines = ten_lines(t, i, total);
    lines[9] = {{"productId", sd.controlled_product}, {"unitName", "Tablet"}, {"qty", 1}};
    total -= t.plain[(i * 10 + 9) % t.plain.size()].second * 1;
    total += t.controlled_price;
    total = rounded(total);
    Json in = {{"customerId", sd.customer_ids[i % sd.customer_ids.size()]},
               {"lines", lines},
               {"payments", Json::array({{{"method", "cash"}, {"amount", total}}})},
               {"rxNote", "Paper prescription seen"},
               {"controlledApproval", {{"userId", sd.pharmacist_id}, {"pin", sd.pharmacist_pin}}},
               {"expectedTotal", total}};
    benchmark::DoNotOptimize(t.call("complete_sale_cmd", {{"input", in}}));
  });
}
BENCHMARK(BM_CompleteSaleControlledWithApprovalPin)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_GetSaleById(benchmark::State& state) {
  SalesTill& t = till();
  const auto& ids = big_sales_shop().sales.sale_ids;
  timed(state, [&](size_t i) { benchmark::DoNotOptimize(t.call("get_sale", {{"id", ids[i % ids.size()]}})); });
}
BENCHMARK(BM_GetSaleById)->Unit(benchmark::kMillisecond)->Iterations(2000);

// Typed at the till in lower case: found through the invoice index.
void BM_GetSaleByInvoiceLowerCase(benchmark::State& state) {
  SalesTill& t = till();
  std::vector<std::string> nos = big_sales_shop().sales.invoice_nos;
  for (auto& n : nos)
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  timed(state, [&](size_t i) { benchmark::DoNotOptimize(t.call("get_sale", {{"id", nos[i % nos.size()]}})); });
}
BENCHMARK(BM_GetSaleByInvoiceLowerCase)->Unit(benchmark::kMillisecond)->Iterations(2000);

void BM_GetSaleWithReturn(benchmark::State& state) {
  SalesTill& t = till();
  const auto& ids = big_sales_shop().sales.returned_sale_ids;
  timed(state, [&](size_t i) { benchmark::DoNotOptimize(t.call("get_sale", {{"id", ids[i % ids.size()]}})); });
}
BENCHMARK(BM_GetSaleWithReturn)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_LastSale(benchmark::State& state) {
  SalesTill& t = till();
  timed(state, [&](size_t) { benchmark::DoNotOptimize(t.call("last_sale", Json::object())); });
}
BENCHMARK(BM_LastSale)->Unit(benchmark::kMillisecond)->Iterations(1000);

}  // namespace
}  // namespace tillane::bench
