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
#include "sync/sync_pass.h"
#include "sync/wire.h"
#include "sync/worker.h"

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

// Texts that few products or none hold, as a typing slip makes them: inner
// pieces of names and generics, 3 to 5 characters, read backwards. Every
// product is a candidate for such a text unless the index rules it out.
void BM_SearchProductsRareTexts(benchmark::State& state) {
  Till& t = till();
  t.call("search_products", {{"q", "a"}});
  std::vector<std::string> texts;
  for (int len = 3; len <= 5; ++len)
    for (auto s : search_texts(len)) {
      std::reverse(s.begin(), s.end());
      texts.push_back(s);
    }
  size_t none = 0;
  for (const auto& q : texts) none += t.call("search_products", {{"q", q}, {"limit", 10}}).empty();
  timed(state, texts.size(),
        [&](size_t i) { benchmark::DoNotOptimize(t.call("search_products", {{"q", texts[i]}, {"limit", 10}})); });
  state.SetLabel(std::to_string(none) + " of " + std::to_string(texts.size()) + " texts find nothing");
}
BENCHMARK(BM_SearchProductsRareTexts)->Unit(benchmark::kMillisecond)->Iterations(400);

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

// A pulled page of `rows` changes as the cloud sends them: three in four
// edited products spread over the catalogue (every third renamed, the
// others with a new minimum stock), one in four a sale's stock movement.
std::string pulled_page(db::Db& db, size_t rows, size_t page) {
  Json changes = Json::array();
  const size_t edits = rows - rows / 4;
  auto st = db.prepare(R"(SELECT json_object('id', id, 'name', name, 'manufacturer', manufacturer,
      'category', category, 'barcode', barcode, 'sku', sku, 'base_unit', base_unit, 'min_stock', min_stock,
      'active', active, 'created_at', created_at, 'updated_at', updated_at, 'attributes', attributes)
      FROM products WHERE rowid % ?1 = ?2 LIMIT ?3)");
  const int64_t stride = db.one_i64("SELECT MAX(rowid) FROM products") / static_cast<int64_t>(edits) + 1;
  st.bind_all(stride, static_cast<int64_t>(page % static_cast<size_t>(stride)), static_cast<int64_t>(edits));
  size_t k = 0;
  while (st.step()) {
    Json row = parse_strict(st.text(0));
    if (k++ % 3 == 0)
      row["name"] = row["name"].get<std::string>() + " " + std::to_string(page);
    else
      row["min_stock"] = static_cast<int64_t>(page % 7);
    row["updated_at"] = now_rfc3339();
    changes.push_back(Json{{"tbl", "products"}, {"op", "upsert"}, {"key", row["id"]}, {"row", row}});
  }
  auto b = db.prepare("SELECT id, product_id FROM batches WHERE rowid % ?1 = ?2 LIMIT ?3");
  b.bind_all(stride, static_cast<int64_t>((page * 7 + 3) % static_cast<size_t>(stride)), static_cast<int64_t>(rows / 4));
  while (b.step()) {
    std::string id = new_id();
    changes.push_back(Json{{"tbl", "stock_movements"}, {"op", "upsert"}, {"key", id},
                           {"row", {{"id", id}, {"product_id", b.text(1)}, {"batch_id", b.text(0)}, {"qty", -1},
                                    {"kind", "sale"}, {"ref_type", "sale"}, {"ref_id", new_id()},
                                    {"cost_per_base", 10.0}, {"note", nullptr}, {"user_id", nullptr},
                                    {"device_id", "other-till"}, {"created_at", now_rfc3339()}}}});
  }
  return Json{{"changes", changes}, {"x", std::to_string(page)}, {"r", static_cast<int64_t>(page + 1)}, {"more", false}}
      .dump();
}

// A search right after a sync pass on the sync worker's own connection: the
// pass's settings alone (0), or a pulled page of 400 rows applied as the
// pull applies it (400). Only the search is timed.
void BM_SearchAfterSyncPass(benchmark::State& state) {
  Till& t = till();
  const BigShop& shop = big_shop();
  auto texts = search_texts(3);
  db::Db worker = sync::open_sync_connection(shop.db_path);
  const size_t rows = static_cast<size_t>(state.range(0));
  t.call("search_products", {{"q", "a"}});  // the index is built before the first pass
  const int64_t rebuilds = catalogue_rebuild_count();
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (rows > 0) {
      sync::Pulled page = sync::read_pulled(parse_strict(pulled_page(worker, rows, i)));
      sync::apply_page(worker, page);
    }
    set_setting(worker, "cloud.last_sync", now_rfc3339());
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(t.call("search_products", {{"q", texts[i % texts.size()]}, {"limit", 10}}));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++i;
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
  state.counters["rebuilds"] = static_cast<double>(catalogue_rebuild_count() - rebuilds);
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
