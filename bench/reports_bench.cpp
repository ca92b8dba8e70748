// Reports and the dashboard on the generated sales shop (100,000 products,
// a year of 200,000 bills with 1,000,000 lines, returns and shifts), through
// the command table as the interface calls them. Each benchmark reports the
// median and the worst call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/command_table.h"
#include "wiring.h"
#include "bench_support.h"
#include "catalogue_gen.h"
#include "db/clock.h"
#include "db/connection.h"
#include "db/extra_indexes.h"
#include "db/settings.h"
#include "svc/setup/permissions.h"

namespace tillane::bench {
namespace {

// The owner signed in on the computer of the cashier's open shift, so the
// dashboard works out the drawer's expected cash as well.
struct Office {
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> state;
  Office() {
    const BigShop& shop = big_sales_shop();
    db::Db db = db::Db::open(shop.db_path);
    db::configure_main_connection(db);
    // The generator writes the year in one transaction; the running program's
    // automatic checkpoints keep its log short, so start from a checkpoint.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    db::ensure_extra_indexes(db);  // as the program does at every open
    state = std::make_shared<AppState>(shop.sales.device_id, shop.db_path.parent_path(), shop.db_path,
                                       std::make_shared<SyncWake>(), std::move(db));
    registry.set(state);
    register_all_commands(table);
    Session s;
    s.user_id = shop.sales.owner_id;
    s.name = "Bench";
    s.role_name = "Owner";
    if (!shop.sales.open_shift_id.empty()) s.shift_id = shop.sales.open_shift_id;
    set_session(*state, s);
  }
  Json call(const char* name, const Json& args) { return call_ok(table, name, args); }
};

Office& office() {
  static Office o;
  return o;
}

std::string days_back(int n) { return local_date(now() - std::chrono::hours(24 * n)); }

void BM_Dashboard(benchmark::State& state) {
  Office& o = office();
  int64_t bills = 0;
  timed(state, [&](size_t) { bills = o.call("dashboard", Json::object())["bills"].get<int64_t>(); });
  state.counters["bills_today"] = static_cast<double>(bills);
}
BENCHMARK(BM_Dashboard)->Unit(benchmark::kMillisecond);

// The dashboard on a connected computer: between two calls the sync worker's
// own connection commits a pass (its cursor and cloud.last_sync). Only the
// dashboard is timed.
void BM_DashboardAfterSyncPass(benchmark::State& state) {
  Office& o = office();
  const BigShop& shop = big_sales_shop();
  db::Db worker = db::Db::open(shop.db_path);
  db::configure_main_connection(worker);
  o.call("dashboard", Json::object());  // the stock copy is built before the first pass
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      db::Tx tx(worker);
      set_setting(worker, "cloud.pull_x", std::to_string(i++));
      set_setting(worker, "cloud.last_sync", now_rfc3339());
      tx.commit();
    }
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(o.call("dashboard", Json::object()));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
}
BENCHMARK(BM_DashboardAfterSyncPass)->Unit(benchmark::kMillisecond)->Iterations(20);

// One report kind over the last `days` local days (0: the period is ignored).
void run_report(benchmark::State& state, const char* kind, int days) {
  Office& o = office();
  Json args = {{"kind", kind}, {"from", days_back(days > 0 ? days - 1 : 0)}, {"to", days_back(0)}};
  size_t size = 0;
  timed(state, [&](size_t) { size = o.call("report", args).dump().size(); });
  state.counters["result_bytes"] = static_cast<double>(size);
}

void BM_ReportSales30Days(benchmark::State& state) { run_report(state, "sales", 30); }
BENCHMARK(BM_ReportSales30Days)->Unit(benchmark::kMillisecond);
void BM_ReportSalesYear(benchmark::State& state) { run_report(state, "sales", 366); }
BENCHMARK(BM_ReportSalesYear)->Unit(benchmark::kMillisecond);
void BM_ReportGeneric30Days(benchmark::State& state) { run_report(state, "generic", 30); }
BENCHMARK(BM_ReportGeneric30Days)->Unit(benchmark::kMillisecond);
void BM_ReportManufacturerYear(benchmark::State& state) { run_report(state, "manufacturer", 366); }
BENCHMARK(BM_ReportManufacturerYear)->Unit(benchmark::kMillisecond);
void BM_ReportControlledMonth(benchmark::State& state) { run_report(state, "controlled", 30); }
BENCHMARK(BM_ReportControlledMonth)->Unit(benchmark::kMillisecond);
void BM_ReportMovement(benchmark::State& state) { run_report(state, "movement", 0); }
BENCHMARK(BM_ReportMovement)->Unit(benchmark::kMillisecond);
void BM_ReportValuation(benchmark::State& state) { run_report(state, "valuation", 0); }
BENCHMARK(BM_ReportValuation)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tillane::bench
