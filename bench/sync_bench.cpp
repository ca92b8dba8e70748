// Cloud sync: applying pulled pages and pushing a large queue, each against a
// loopback service that answers at once, on a database file of its own.
#include <httplib.h>

#include <thread>

#include "bench_support.h"
#include "db/connection.h"
#include "db/settings.h"
#include "sync/cloud_config.h"
#include "sync/sync_pass.h"
#include "sync/worker.h"
#ifdef TILLANE_BENCH_STANDIN
#include "standin/cloud_standin.h"
#include "standin/private_postgres.h"
#include "sync/client.h"
#endif

namespace tillane::bench {
namespace {

// A service that answers pushes with {} and pulls with the pages given.
struct LoopbackService {
  httplib::Server server;
  std::thread thread;
  std::vector<std::string> pages;  // page i answers the request whose r is i
  explicit LoopbackService(std::vector<std::string> p = {}) : pages(std::move(p)) {
    server.Post("/functions/v1/sync-push", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    server.Post("/functions/v1/sync-pull", [this](const httplib::Request& req, httplib::Response& res) {
      size_t r = static_cast<size_t>(parse_strict(req.body)["r"].get<int64_t>());
      res.set_content(r < pages.size() ? pages[r] : R"({"changes":[],"x":"1","r":0,"more":false})",
                      "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    sync::set_cloud_config_for_tests({"http://127.0.0.1:" + std::to_string(port), "bench-key", ""});
  }
  ~LoopbackService() {
    server.stop();
    thread.join();
  }
};

db::Db file_db(const TempDir& dir) {
  auto path = dir.path() / "tillane.db";
  {
    db::Db db = db::Db::open(path);
    db::configure_main_connection(db);
    db::run_migrations(db);
    set_setting(db, "cloud.device_token", "bench-token");
    set_setting(db, "cloud.last_heartbeat", "2999-01-01T00:00:00.000Z");
  }
  return sync::open_sync_connection(path);
}

Json product_change(const std::string& id, int n) {
  Json row{{"id", id}, {"name", "Product " + std::to_string(n)}, {"manufacturer", "Maker"}, {"category", "Tablets"},
           {"barcode", "89" + std::to_string(1000000 + n)}, {"sku", nullptr}, {"base_unit", "Tablet"},
           {"default_unit", "Tablet"}, {"min_stock", 10}, {"reorder_level", 20}, {"supplier_id", nullptr},
           {"rack", "A1"}, {"max_discount_pct", 10.0}, {"tax_pct", 0.0}, {"track_expiry", 1}, {"active", 1},
           {"created_at", "2026-01-01T00:00:00.000Z"}, {"updated_at", "2026-01-01T00:00:00.000Z"},
           {"sold_by_weight", 0}, {"variant_of", nullptr}, {"attributes", nullptr}, {"track_serial", 0},
           {"warranty_months", 0}};
  return Json{{"tbl", "products"}, {"op", "upsert"}, {"key", id}, {"row", row}};
}

std::string page_text(int first, int count, int index, bool more) {
  Json changes = Json::array();
  for (int i = first; i < first + count; ++i) changes.push_back(product_change(new_id(), i));
  return Json{{"changes", changes}, {"x", "1"}, {"r", index + 1}, {"more", more}}.dump();
}

// One pulled page of 400 whole product rows, applied in its transaction.
void BM_ApplyPulledPage400(benchmark::State& state) {
  TempDir dir;
  db::Db db = file_db(dir);
  int n = 0;
  timed(state, [&](size_t) {
    state.PauseTiming();
    sync::Pulled page = sync::read_pulled(parse_strict(page_text(n, 400, 0, false)));
    n += 400;
    state.ResumeTiming();
    sync::apply_page(db, page);
  });
}
BENCHMARK(BM_ApplyPulledPage400)->Unit(benchmark::kMillisecond)->Iterations(10);

// 10,000 rows pulled in 25 pages over loopback, end to end.
void BM_Pull10000(benchmark::State& state) {
  TempDir dir;
  db::Db db = file_db(dir);
  int n = 0;
  timed(state, [&](size_t) {
    state.PauseTiming();
    std::vector<std::string> pages;
    for (int p = 0; p < 25; ++p) pages.push_back(page_text(n + p * 400, 400, p, p < 24));
    n += 10'000;
    LoopbackService service(std::move(pages));
    set_setting(db, "cloud.pull_r", "0");
    state.ResumeTiming();
    if (auto e = sync::pull_changes(db, "bench-token")) throw std::runtime_error(*e);
  });
}
BENCHMARK(BM_Pull10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10,000 queued products pushed in batches of 400 over loopback.
void BM_Push10000(benchmark::State& state) {
  TempDir dir;
  db::Db db = file_db(dir);
  {
    db::Tx tx(db);
    for (int i = 0; i < 10'000; ++i)
      db.run("INSERT INTO products(id, name, barcode, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)", new_id(),
             "Product " + std::to_string(i), "89" + std::to_string(1000000 + i), now_rfc3339());
    tx.commit();
  }
  LoopbackService service;
  timed(state, [&](size_t) {
    state.PauseTiming();
    db.exec("DELETE FROM sync_changes; INSERT INTO sync_changes(tbl, row_key, op) SELECT 'products', id, 'upsert' "
            "FROM products;");
    state.ResumeTiming();
    auto sent = sync::push_queue(db, "bench-token");
    if (!sent || *sent != 10'000) throw std::runtime_error("push failed");
  });
}
BENCHMARK(BM_Push10000)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef TILLANE_BENCH_STANDIN
// 10,000 queued products pushed end to end through the cloud stand-in on a
// private PostgreSQL cluster: the client's batches of 400 and the service
// storing each push in sets.
void BM_PushStandin10000(benchmark::State& state) {
  if (!testing::PrivatePostgres::missing_tools().empty()) {
    state.SkipWithError("PostgreSQL is not installed");
    return;
  }
  testing::PrivatePostgres cluster;
  standin::CloudStandin cloud(cluster.conninfo());
  cloud.start();
  sync::set_cloud_config_for_tests({cloud.base_url(), standin::kTestApiKey, ""});
  auto up = sync::auth_request("signup", "bench@shop.pk", "correct horse");
  if (!up || !*up) throw std::runtime_error("sign-up failed");
  sync::Registered reg = sync::register_device(
      **up, Json{{"deviceId", new_id()}, {"deviceName", "Bench"}, {"branchId", new_id()}, {"branchName", "Main"},
                 {"businessName", "Bench Shop"}, {"vertical", "pharmacy"}, {"prefix", "B1-"}, {"appVersion", "0.6.0"}});
  TempDir dir;
  db::Db db = file_db(dir);
  {
    db::Tx tx(db);
    for (int i = 0; i < 10'000; ++i)
      db.run("INSERT INTO products(id, name, barcode, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)", new_id(),
             "Product " + std::to_string(i), "89" + std::to_string(1000000 + i), now_rfc3339());
    tx.commit();
  }
  timed(state, [&](size_t) {
    state.PauseTiming();
    db.exec("DELETE FROM sync_changes; INSERT INTO sync_changes(tbl, row_key, op) SELECT 'products', id, 'upsert' "
            "FROM products;");
    state.ResumeTiming();
    auto sent = sync::push_queue(db, reg.device_token);
    if (!sent || *sent != 10'000) throw std::runtime_error(sent ? "push incomplete" : sent.error());
  });
}
BENCHMARK(BM_PushStandin10000)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace
}  // namespace tillane::bench
