// A sale's worst case while the sync worker applies pulled pages: the
// generated sales shop, a till making ten-line cash sales through the command
// table on the main connection, and beside it a sync connection pulling pages
// of 400 changes (product edits and other computers' stock movements) from a
// loopback service as fast as it answers. Reports the median, the 99th
// percentile and the worst sale.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "wiring.h"
#include "bench_support.h"
#include "catalogue_gen.h"
#include "db/settings.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"
#include "sync/cloud_config.h"
#include "sync/sync_pass.h"
#include "sync/worker.h"

namespace tillane::bench {
namespace {

// Pages of whole product rows (names changed) and new stock movements of
// existing batches, as other computers' pushes would bring them.
std::vector<std::string> make_pages(db::Db& db, int pages, int per_page) {
  std::vector<std::string> products, batches;
  {
    auto st = db.prepare(R"(SELECT json_object('id', id, 'name', name, 'manufacturer', manufacturer, 'category', category,
      'barcode', barcode, 'sku', sku, 'base_unit', base_unit, 'default_unit', default_unit, 'min_stock', min_stock,
      'reorder_level', reorder_level, 'supplier_id', supplier_id, 'rack', rack, 'max_discount_pct', max_discount_pct,
      'tax_pct', tax_pct, 'track_expiry', track_expiry, 'active', active, 'created_at', created_at,
      'updated_at', updated_at, 'sold_by_weight', sold_by_weight, 'variant_of', variant_of, 'attributes', attributes,
      'track_serial', track_serial, 'warranty_months', warranty_months) FROM products ORDER BY rowid LIMIT ?1)");
    st.bind(1, int64_t{pages * per_page});
    while (st.step()) products.push_back(st.text(0));
    auto b = db.prepare("SELECT json_object('id', id, 'product_id', product_id) FROM batches ORDER BY rowid LIMIT ?1");
    b.bind(1, int64_t{pages * per_page});
    while (b.step()) batches.push_back(b.text(0));
  }
  std::vector<std::string> out;
  size_t p = 0, m = 0;
  for (int page = 0; page < pages; ++page) {
    Json changes = Json::array();
    for (int i = 0; i < per_page; ++i) {
      if (i % 4 == 3) {
        Json b = parse_strict(batches[m++ % batches.size()]);
        std::string id = new_id();
        changes.push_back(Json{{"tbl", "stock_movements"}, {"op", "upsert"}, {"key", id},
                               {"row", {{"id", id}, {"product_id", b["product_id"]}, {"batch_id", b["id"]}, {"qty", -1},
                                        {"kind", "sale"}, {"ref_type", "sale"}, {"ref_id", new_id()},
                                        {"cost_per_base", 10.0}, {"note", nullptr}, {"user_id", nullptr},
                                        {"device_id", "other-till"}, {"created_at", now_rfc3339()}}}});
      } else {
        Json row = parse_strict(products[p++ % products.size()]);
        row["name"] = row["name"].get<std::string>() + " " + std::to_string(page);
        changes.push_back(Json{{"tbl", "products"}, {"op", "upsert"}, {"key", row["id"]}, {"row", row}});
      }
    }
    out.push_back(Json{{"changes", changes}, {"x", "1"}, {"r", page + 1}, {"more", true}}.dump());
  }
  return out;
}

void BM_SaleWhilePagesArePulled(benchmark::State& state) {
  std::filesystem::path path = copy_sales_shop("sale-during-sync");
  const SalesData& sd = big_sales_shop().sales;
  std::vector<std::string> pages;
  std::vector<std::pair<std::string, int64_t>> plain;
  {
    db::Db db = db::Db::open(path);
    db::configure_main_connection(db);
    set_setting(db, "cloud.device_token", "bench-token");
    set_setting(db, "cloud.last_heartbeat", "2999-01-01T00:00:00.000Z");
    pages = make_pages(db, 60, 400);
    for (const auto& id : sd.plain_products)
      plain.emplace_back(id, *db.opt_i64("SELECT price FROM product_units WHERE product_id = ?1 AND name = 'Tablet'", id));
  }
  // Every tenth page ends a pull, so that the worker's loop comes round.
  std::atomic<size_t> served{0};
  httplib::Server server;
  server.Post("/functions/v1/sync-pull", [&](const httplib::Request&, httplib::Response& res) {
    size_t n = served++;
    std::string page = pages[n % pages.size()];
    if (n % 10 == 9) page.replace(page.rfind("\"more\":true"), 11, "\"more\":false");
    res.set_content(page, "application/json");
  });
  server.Post("/functions/v1/sync-push", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread http([&] { server.listen_after_bind(); });
  sync::set_cloud_config_for_tests({"http://127.0.0.1:" + std::to_string(port), "bench-key", ""});

  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> app;
  {
    db::Db db = db::Db::open(path);
    db::configure_main_connection(db);
    Session cashier = load_session(db, sd.cashier_id);
    cashier.shift_id = sd.open_shift_id;
    app = std::make_shared<AppState>(sd.device_id, path.parent_path(), path, std::make_shared<SyncWake>(), std::move(db));
    registry.set(app);
    register_all_commands(table);
    set_session(*app, cashier);
  }

  std::atomic<bool> stop{false};
  std::thread worker([&] {
    db::Db db = sync::open_sync_connection(path);
    while (!stop) sync::run_sync_pass(db);
  });
  while (served.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    Json lines = Json::array();
    int64_t total = 0;
    for (size_t k = 0; k < 10; ++k) {
      const auto& [id, price] = plain[(i * 10 + k) % plain.size()];
      lines.push_back({{"productId", id}, {"unitName", "Tablet"}, {"qty", 1}});
      total += price;
    }
    ++i;
    total = static_cast<int64_t>(std::round(static_cast<double>(total) / 100.0)) * 100;
    Json in = {{"lines", lines}, {"payments", Json::array({{{"method", "cash"}, {"amount", total}, {"tendered", total}}})},
               {"expectedTotal", total}};
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(call_ok(table, "complete_sale_cmd", {{"input", in}}));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    // A till does not sell back to back: a bill every 20 ms at most.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  worker.join();
  server.stop();
  http.join();
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["worst_ms"] = ms.back();
  state.counters["pages"] = static_cast<double>(served.load());
  app.reset();
  remove_shop_copy(path);
}
BENCHMARK(BM_SaleWhilePagesArePulled)->Unit(benchmark::kMillisecond)->Iterations(300);

// One such page applied on the generated shop: how long a page holds the
// database's write lock.
void BM_ApplyPageOnSalesShop(benchmark::State& state) {
  std::filesystem::path path = copy_sales_shop("apply-page");
  std::vector<std::string> pages;
  {
    db::Db db = db::Db::open(path);
    db::configure_main_connection(db);
    pages = make_pages(db, 20, 400);
  }
  db::Db db = sync::open_sync_connection(path);
  timed(state, [&](size_t i) {
    state.PauseTiming();
    sync::Pulled page = sync::read_pulled(parse_strict(pages[i % pages.size()]));
    state.ResumeTiming();
    sync::apply_page(db, page);
  });
  remove_shop_copy(path);
}
BENCHMARK(BM_ApplyPageOnSalesShop)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace tillane::bench
