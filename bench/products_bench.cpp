// Catalogue commands on a generated big shop (100,000 products, 250,000
// batches, 1,000,000 movements), through the command table as the interface
// calls them. Each benchmark reports the median and the worst call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "bench_support.h"
#include "catalogue_gen.h"
#include "db/connection.h"
#include "app/command_table.h"
#include "svc/products/commands.h"
#include "db/clock.h"
#include "db/settings.h"
#include "svc/products/pulled.h"
#include "svc/products/search_index.h"
#include "svc/setup/permissions.h"

namespace tillane::bench {
namespace {

struct Till {
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> state;
  Till() {
    const BigShop& shop = big_shop();
    db::Db db = db::Db::open(shop.db_path);
    db::configure_main_connection(db);
    state = std::make_shared<AppState>("bench", shop.db_path.parent_path(), shop.db_path, std::make_shared<SyncWake>(),
                                       std::move(db));
    registry.set(state);
    register_product_commands(table);
    Session s;
    s.user_id = "bench-user";
    s.name = "Bench";
    s.role_name = "Owner";
    set_session(*state, s);
  }
  Json call(const char* name, const Json& args) {
    return call_ok(table, name, args);
  }
};

Till& till() {
  static Till t;
  return t;
}

// Times each call and reports the median and the worst in milliseconds.
// Returns the variant of the worst call.
template <class F>
size_t timed(benchmark::State& state, size_t variants, F fn) {
  std::vector<double> ms;
  size_t i = 0, worst = 0;
  double worst_ms = -1;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    fn(i % variants);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (ms.back() > worst_ms) {
      worst_ms = ms.back();
      worst = i % variants;
    }
    ++i;
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
  return worst;
}

// Typed prefixes and inner substrings of product and generic names, 1 to 8 characters.
std::vector<std::string> search_texts(int len) {
  const BigShop& shop = big_shop();
  std::vector<std::string> out;
  for (size_t k = 0; k < shop.names.size() && out.size() < 60; k += 3) {
    const std::string& n = shop.names[k];
    if (static_cast<int>(n.size()) >= len) out.push_back(n.substr(0, len));
    const std::string& g = shop.generics[k % shop.generics.size()];
    if (static_cast<int>(g.size()) >= len + 2) out.push_back(g.substr(2, len));
  }
  out.push_back(std::string("zzzzzzzz").substr(0, len));  // matches nothing
  out.push_back(std::string("qx%_ 7yw").substr(0, len));
  return out;
}

void BM_SearchProducts(benchmark::State& state) {
  Till& t = till();
  t.call("search_products", {{"q", "a"}});  // the first read builds the connection's index
  auto texts = search_texts(static_cast<int>(state.range(0)));
  size_t worst = timed(state, texts.size(),
                       [&](size_t i) { benchmark::DoNotOptimize(t.call("search_products", {{"q", texts[i]}, {"limit", 10}})); });
  state.SetLabel("worst q=\"" + texts[worst] + "\"");
}
BENCHMARK(BM_SearchProducts)->DenseRange(1, 8)->Unit(benchmark::kMillisecond)->Iterations(400);

// A sale on this connection between keystrokes: the index refreshes the product it touched.
void BM_SearchAfterStockChange(benchmark::State& state) {
  Till& t = till();
  const BigShop& shop = big_shop();
  auto texts = search_texts(3);
  Json detail = t.call("get_product", {{"id", shop.product_ids[0]}});
  std::string batch = detail["allBatches"][0]["id"];
  timed(state, texts.size(), [&](size_t i) {
    t.call("adjust_stock_cmd", {{"input", {{"productId", shop.product_ids[0]}, {"batchId", batch}, {"qty", i % 2 ? -1 : 1}, {"reason", "Count correction"}}}});
    benchmark::DoNotOptimize(t.call("search_products", {{"q", texts[i]}, {"limit", 10}}));
  });
}
BENCHMARK(BM_SearchAfterStockChange)->Unit(benchmark::kMillisecond)->Iterations(200);

// A price change between keystrokes: the index reads the edited product again.
void BM_SearchAfterProductEdit(benchmark::State& state) {
  Till& t = till();
  const BigShop& shop = big_shop();
  auto texts = search_texts(3);
  Json input = t.call("get_product", {{"id", shop.product_ids[1]}})["product"];
  const std::string name = input["name"];
  timed(state, texts.size(), [&](size_t i) {
    input["name"] = name + (i % 2 ? " B" : "");
    input["units"][0]["price"] = static_cast<int64_t>(100 + i % 7);
    t.call("save_product_cmd", {{"input", input}});
    benchmark::DoNotOptimize(t.call("search_products", {{"q", texts[i]}, {"limit", 10}}));
  });
}
BENCHMARK(BM_SearchAfterProductEdit)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_FindByBarcode(benchmark::State& state) {
  Till& t = till();
  const BigShop& shop = big_shop();
  std::vector<std::string> codes = shop.barcodes;
  codes.push_back(shop.weighed_label);
  timed(state, codes.size(), [&](size_t i) { benchmark::DoNotOptimize(t.call("find_by_barcode", {{"code", codes[i]}})); });
}
BENCHMARK(BM_FindByBarcode)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_ListProductsFirstPage(benchmark::State& state) {
  static const char* tabs[] = {"all", "low", "out", "expiring", "rx", "controlled"};
  Till& t = till();
  const char* tab = tabs[state.range(0)];
  state.SetLabel(tab);
  t.call("search_products", {{"q", "a"}});  // the first read builds the connection's index
  timed(state, 1, [&](size_t) { benchmark::DoNotOptimize(t.call("list_products", {{"filter", {{"tab", tab}}}})); });
}
BENCHMARK(BM_ListProductsFirstPage)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_GetProduct(benchmark::State& state) {
  Till& t = till();
  const BigShop& shop = big_shop();
  timed(state, shop.product_ids.size(), [&](size_t i) { benchmark::DoNotOptimize(t.call("get_product", {{"id", shop.product_ids[i]}})); });
}
BENCHMARK(BM_GetProduct)->Unit(benchmark::kMillisecond)->Iterations(400);

// A search right after a sync pass on the sync worker's own connection: the
// pass's settings alone (0), or a pulled page of 400 rows, muted, whose
// products it names (400). Only the search is timed.
void BM_SearchAfterSyncPass(benchmark::State& state) {
  Till& t = till();
  const BigShop& shop = big_shop();
  auto texts = search_texts(3);
  db::Db worker = db::Db::open(shop.db_path);
  db::configure_main_connection(worker);
  const size_t rows = static_cast<size_t>(state.range(0));
  t.call("search_products", {{"q", "a"}});  // the index is built before the first pass
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      PulledProducts page;
      db::Tx tx(worker);
      if (rows > 0) {
        worker.exec("INSERT INTO sync_mute VALUES (1)");
        for (size_t k = 0; k < rows; ++k) {
          const std::string& id = shop.product_ids[(i * rows + k) % shop.product_ids.size()];
          page.note(worker, "products", id, nullptr);
          worker.run("UPDATE products SET updated_at = ?1 WHERE id = ?2", now_rfc3339(), id);
        }
        worker.exec("DELETE FROM sync_mute");
      }
      set_setting(worker, "cloud.pull_x", std::to_string(i));
      set_setting(worker, "cloud.last_sync", now_rfc3339());
      tx.commit();
    }
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(t.call("search_products", {{"q", texts[i % texts.size()]}, {"limit", 10}}));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++i;
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
}
BENCHMARK(BM_SearchAfterSyncPass)->Arg(0)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(100);

// Building the index on a fresh connection: the cost of the first read and of a read after another connection committed.
void BM_CatalogueIndexBuild(benchmark::State& state) {
  const BigShop& shop = big_shop();
  timed(state, 1, [&](size_t) {
    db::Db db = db::Db::open(shop.db_path);
    db::configure_main_connection(db);
    benchmark::DoNotOptimize(catalogue_search(db, "a", 10));
  });
}
BENCHMARK(BM_CatalogueIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

// The index part of a search alone (ids in rank order), without loading the products.
void BM_CatalogueSearchIdsOnly(benchmark::State& state) {
  Till& t = till();
  auto texts = search_texts(static_cast<int>(state.range(0)));
  auto db = t.state->lock_db();
  timed(state, texts.size(), [&](size_t i) { benchmark::DoNotOptimize(catalogue_search(*db, texts[i], 10)); });
}
BENCHMARK(BM_CatalogueSearchIdsOnly)->Arg(1)->Arg(3)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace
}  // namespace tillane::bench
