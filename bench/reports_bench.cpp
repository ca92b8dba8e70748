// Reports and the dashboard on the generated sales shop (100,000 products,
// a year of 200,000 bills with 1,000,000 lines, returns and shifts), through
// the command table as the interface calls them. Each benchmark reports the
// median and the worst call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "app/command_table.h"
#include "wiring.h"
#include "bench_support.h"
#include "catalogue_gen.h"
#include "db/clock.h"
#include "db/connection.h"
#include "db/extra_indexes.h"
#include "db/settings.h"
#include "svc/reports/reports.h"
#include "svc/reports/sales_copy.h"
#include "svc/reports/stock_summary.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"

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
  // The stock copy is read in the background: time the calls once it is handed over.
  o.call("dashboard", Json::object());
  wait_for_stock_copy(o.state->lock_db().get());
  timed(state, [&](size_t) { bills = o.call("dashboard", Json::object())["bills"].get<int64_t>(); });
  state.counters["bills_today"] = static_cast<double>(bills);
}
BENCHMARK(BM_Dashboard)->Unit(benchmark::kMillisecond);

// What a sync pass with an empty pull commits: its cursor and its time.
void sync_pass_settings(db::Db& worker, size_t i) {
  db::Tx tx(worker);
  set_setting(worker, "cloud.pull_x", std::to_string(i));
  set_setting(worker, "cloud.last_sync", now_rfc3339());
  tx.commit();
}

// The dashboard on a connected computer: between two calls the sync worker's
// own connection commits a pass (its cursor and cloud.last_sync). Only the
// dashboard is timed.
void BM_DashboardAfterSyncPass(benchmark::State& state) {
  Office& o = office();
  const BigShop& shop = big_sales_shop();
  db::Db worker = db::Db::open(shop.db_path);
  db::configure_main_connection(worker);
  o.call("dashboard", Json::object());  // the stock copy is built before the first pass
  wait_for_stock_copy(o.state->lock_db().get());
  timed_after(
      state, [&](size_t i) { sync_pass_settings(worker, i); },
      [&](size_t) { benchmark::DoNotOptimize(o.call("dashboard", Json::object())); });
}
BENCHMARK(BM_DashboardAfterSyncPass)->Unit(benchmark::kMillisecond)->Iterations(20);

// One report kind over the last `days` local days (0: the period is ignored).
// The first call of the process, which reads the sales copy, is timed on its
// own as first_call_ms and left out of the median and the worst.
void run_report(benchmark::State& state, const char* kind, int days) {
  Office& o = office();
  Json args = {{"kind", kind}, {"from", days_back(days > 0 ? days - 1 : 0)}, {"to", days_back(0)}};
  static std::optional<double> first_ms;
  static std::string first_of;
  if (!first_ms) {
    auto t0 = std::chrono::steady_clock::now();
    o.call("report", args);
    first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    first_of = std::string(kind) + "/" + std::to_string(days);
  }
  if (first_of == std::string(kind) + "/" + std::to_string(days)) state.counters["first_call_ms"] = *first_ms;
  size_t size = 0;
  timed(state, [&](size_t) { size = o.call("report", args).dump().size(); });
  state.counters["result_bytes"] = static_cast<double>(size);
  // TILLANE_BENCH_DUMP names a folder for each report's result, to compare two builds' output.
  if (const char* dir = std::getenv("TILLANE_BENCH_DUMP")) {
    std::string text = o.call("report", args).dump(1);
    auto path = std::filesystem::path(dir) / (std::string(kind) + "-" + std::to_string(days) + ".json");
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  state.counters["copy_reads"] = static_cast<double>(sales_copy_rebuilds());
  state.counters["stock_reads"] = static_cast<double>(stock_summary_rebuilds());
}

// The sales report from the in-memory copy against the same report read from
// the tables (inside a transaction the copy is not used), over periods of one
// day to a year; fails on the first difference.
void BM_ReportSalesCopyMatchesTables(benchmark::State& state) {
  Office& o = office();
  const int periods[][2] = {{0, 0}, {6, 0}, {29, 0}, {89, 0}, {365, 0}, {200, 170}, {400, 300}, {3, 5}};
  int checked = 0;
  // The copy is read in the background: compare once it is handed over.
  o.call("report", {{"kind", "sales"}, {"from", days_back(0)}, {"to", days_back(0)}});
  wait_for_sales_copy(o.state->lock_db().get());
  for (auto _ : state) {
    for (const auto& p : periods) {
      Json args = {{"kind", "sales"}, {"from", days_back(p[0])}, {"to", days_back(p[1])}};
      Json fast = o.call("report", args);
      Json plain;
      {
        auto guard = o.state->lock_db();
        db::Tx tx(guard.get());  // rolled back
        plain = tillane::run_report(guard.get(), *o.state->session_copy(), "sales", args["from"].get<std::string>(),
                                    args["to"].get<std::string>());
      }
      if (fast.dump() != plain.dump()) {
        state.SkipWithError(("the copy differs from the tables for " + args.dump()).c_str());
        return;
      }
      ++checked;
    }
  }
  state.counters["periods"] = checked;
}
BENCHMARK(BM_ReportSalesCopyMatchesTables)->Unit(benchmark::kMillisecond)->Iterations(1);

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

// Five-line cash sales of the shop's plain products on a copy of the shop,
// each timed from the call to its answer.
struct TimedSales {
  std::vector<std::pair<std::string, int64_t>> plain;  // product id, Tablet price
  size_t n = 0;
  explicit TimedSales(const std::filesystem::path& path) {
    const SalesData& sd = big_sales_shop().sales;
    db::Db db = db::Db::open(path);
    for (size_t i = 0; i < 200 && i < sd.plain_products.size(); ++i)
      plain.emplace_back(sd.plain_products[i],
                         *db.opt_i64("SELECT price FROM product_units WHERE product_id = ?1 AND name = 'Tablet'",
                                     sd.plain_products[i]));
  }
  double operator()(CommandTable& table) {
    Json lines = Json::array();
    int64_t total = 0;
    for (size_t k = 0; k < 5; ++k) {
      const auto& [id, price] = plain[(n * 5 + k) % plain.size()];
      lines.push_back({{"productId", id}, {"unitName", "Tablet"}, {"qty", 1}});
      total += price;
    }
    ++n;
    total = static_cast<int64_t>(std::round(static_cast<double>(total) / 100.0)) * 100;
    Json in = {{"lines", lines}, {"payments", Json::array({{{"method", "cash"}, {"amount", total}, {"tendered", total}}})},
               {"expectedTotal", total}};
    auto t0 = std::chrono::steady_clock::now();
    call_ok(table, "complete_sale_cmd", {{"input", in}});
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
};

// A till's sale issued 20 ms after the first sales report of a freshly
// opened program (on a copy of the shop), then ten more at 100 ms while the
// copy of the bills is being read: each iteration opens the program anew.
// Reports the first report's time and the sales' median and worst.
void BM_SaleRightAfterFirstSalesReport(benchmark::State& state) {
  std::filesystem::path path = copy_sales_shop("sale-after-report");
  const SalesData& sd = big_sales_shop().sales;
  TimedSales sale(path);
  std::vector<double> first_report, first_sale, later_sales;
  for (auto _ : state) {
    StateRegistry registry;
    CommandTable table{registry};
    std::shared_ptr<AppState> app;
    {
      db::Db db = db::Db::open(path);
      db::configure_main_connection(db);
      db::ensure_extra_indexes(db);
      Session s = load_session(db, sd.owner_id);
      s.shift_id = sd.open_shift_id;
      app = std::make_shared<AppState>(sd.device_id, path.parent_path(), path, std::make_shared<SyncWake>(), std::move(db));
      registry.set(app);
      register_all_commands(table);
      set_session(*app, s);
    }
    Json args = {{"kind", "sales"}, {"from", days_back(29)}, {"to", days_back(0)}};
    std::atomic<bool> started{false};
    double report_ms = 0;
    std::thread report([&] {
      started = true;
      auto t0 = std::chrono::steady_clock::now();
      call_ok(table, "report", args);
      report_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first_sale.push_back(sale(table));
    report.join();
    first_report.push_back(report_ms);
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      later_sales.push_back(sale(table));
    }
    app.reset();
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["report_median_ms"] = median(first_report);
  state.counters["report_worst_ms"] = *std::max_element(first_report.begin(), first_report.end());
  state.counters["sale_median_ms"] = median(first_sale);
  state.counters["sale_worst_ms"] = *std::max_element(first_sale.begin(), first_sale.end());
  state.counters["later_median_ms"] = median(later_sales);
  state.counters["later_worst_ms"] = *std::max_element(later_sales.begin(), later_sales.end());
  remove_shop_copy(path);
}
BENCHMARK(BM_SaleRightAfterFirstSalesReport)->Unit(benchmark::kMillisecond)->Iterations(5);

// The program opened afresh on a file, as at start-up: the stock copy's
// full read is started beside it, as start_services does.
struct FreshProgram {
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> app;
  std::chrono::steady_clock::time_point started;
  explicit FreshProgram(const std::filesystem::path& path) {
    const SalesData& sd = big_sales_shop().sales;
    db::Db db = db::Db::open(path);
    db::configure_main_connection(db);
    db::ensure_extra_indexes(db);
    Session s = load_session(db, sd.owner_id);
    s.shift_id = sd.open_shift_id;
    app = std::make_shared<AppState>(sd.device_id, path.parent_path(), path, std::make_shared<SyncWake>(), std::move(db));
    registry.set(app);
    register_all_commands(table);
    set_session(*app, s);
    started = std::chrono::steady_clock::now();
    start_stock_copy(app->lock_db().get());
  }
  double dashboard_ms() {
    auto t0 = std::chrono::steady_clock::now();
    call_ok(table, "dashboard", Json::object());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
};

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double worst_of(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// The first dashboard of a freshly opened program (on a copy of the shop),
// called at once while the stock copy is read in the background; then the
// first one after the read is done (a cashier signing in takes longer than
// the read), and the time the read took.
void BM_FirstDashboardAfterStart(benchmark::State& state) {
  std::filesystem::path path = copy_sales_shop("first-dashboard");
  std::vector<double> at_once, once_read, read;
  for (auto _ : state) {
    FreshProgram p(path);
    at_once.push_back(p.dashboard_ms());
    wait_for_stock_copy(p.app->lock_db().get());
    read.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p.started).count());
    once_read.push_back(p.dashboard_ms());
  }
  state.counters["first_median_ms"] = median_of(at_once);
  state.counters["first_worst_ms"] = worst_of(at_once);
  state.counters["after_read_median_ms"] = median_of(once_read);
  state.counters["after_read_worst_ms"] = worst_of(once_read);
  state.counters["read_median_ms"] = median_of(read);
  remove_shop_copy(path);
}
BENCHMARK(BM_FirstDashboardAfterStart)->Unit(benchmark::kMillisecond)->Iterations(5);

// A till's sale issued 20 ms after the first dashboard of a freshly opened
// program (on a copy of the shop), then ten more at 100 ms while the stock
// copy may still be read: each iteration opens the program anew.
void BM_SaleRightAfterFirstDashboard(benchmark::State& state) {
  std::filesystem::path path = copy_sales_shop("sale-after-dashboard");
  TimedSales sale(path);
  std::vector<double> first_dashboard, first_sale, later_sales;
  for (auto _ : state) {
    FreshProgram p(path);
    std::atomic<bool> started{false};
    double dashboard_ms = 0;
    std::thread dashboard([&] {
      started = true;
      dashboard_ms = p.dashboard_ms();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    first_sale.push_back(sale(p.table));
    dashboard.join();
    first_dashboard.push_back(dashboard_ms);
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      later_sales.push_back(sale(p.table));
    }
  }
  state.counters["dashboard_median_ms"] = median_of(first_dashboard);
  state.counters["dashboard_worst_ms"] = worst_of(first_dashboard);
  state.counters["sale_median_ms"] = median_of(first_sale);
  state.counters["sale_worst_ms"] = worst_of(first_sale);
  state.counters["later_median_ms"] = median_of(later_sales);
  state.counters["later_worst_ms"] = worst_of(later_sales);
  remove_shop_copy(path);
}
BENCHMARK(BM_SaleRightAfterFirstDashboard)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1,000 active prescriptions in the shop, as a pharmacy has: half of them
// dispensed on one of their customer's recent bills, with one to three
// refills allowed, so that the refill rule has bills to count and some are
// due. Written once into the shop's file, muted, like rows from elsewhere.
void add_active_prescriptions(Office& o) {
  constexpr int kPrescriptions = 1000;
  auto guard = o.state->lock_db();
  db::Db& db = guard.get();
  if (db.one_i64("SELECT COUNT(*) FROM prescriptions WHERE status = 'active'") >= kPrescriptions) return;
  const BigShop& shop = big_sales_shop();
  std::string now = now_rfc3339();
  db.exec("BEGIN IMMEDIATE");
  db.exec("INSERT INTO sync_mute VALUES (1)");
  std::string doctor = new_id();
  db.run("INSERT INTO doctors (id, name, created_at, updated_at) VALUES (?1, 'Dr. Bench', ?2, ?2)", doctor, now);
  std::vector<std::pair<std::string, std::string>> billed;  // a recent bill, its customer
  {
    auto st = db.prepare("SELECT id, customer_id FROM sales WHERE customer_id IS NOT NULL AND status = 'completed' "
                         "AND prescription_id IS NULL ORDER BY created_at DESC LIMIT ?1");
    st.bind_all(kPrescriptions / 2);
    while (st.step()) billed.emplace_back(st.text(0), st.text(1));
  }
  std::vector<std::string> customers;
  {
    auto st = db.prepare("SELECT id FROM customers ORDER BY rowid LIMIT ?1");
    st.bind_all(kPrescriptions);
    while (st.step()) customers.push_back(st.text(0));
  }
  if (customers.empty()) throw std::runtime_error("the shop has no customers for its prescriptions");
  const auto& products = shop.sales.plain_products.empty() ? shop.product_ids : shop.sales.plain_products;
  auto rx = db.prepare("INSERT INTO prescriptions (id, number, customer_id, doctor_id, date_written, refills_allowed, "
                       "status, created_by, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'active', ?7, ?8, ?8)");
  auto line = db.prepare("INSERT INTO prescription_lines (id, prescription_id, product_id, dose, frequency, days, "
                         "qty_base, sort) VALUES (?1, ?2, ?3, 1, '1+0+1', ?4, 10, ?5)");
  auto link = db.prepare("UPDATE sales SET prescription_id = ?2 WHERE id = ?1");
  for (int i = 0; i < kPrescriptions; ++i) {
    std::string id = new_id();
    bool dispensed = i % 2 == 0 && size_t(i / 2) < billed.size();
    const std::string& customer = dispensed ? billed[size_t(i / 2)].second : customers[size_t(i) % customers.size()];
    char number[32];
    std::snprintf(number, sizeof number, "RX-BENCH-%06d", i + 1);
    rx.reset();
    rx.bind_all(id, std::string(number), customer, doctor, days_back(i % 60), int64_t(1 + i % 3), shop.sales.owner_id, now);
    rx.run();
    for (int k = 0; k <= i % 3; ++k) {
      line.reset();
      line.bind_all(new_id(), id, products[size_t(i + k) % products.size()], int64_t(5 + (i + k) % 30), k);
      line.run();
    }
    if (dispensed) {
      link.reset();
      link.bind_all(billed[size_t(i / 2)].first, id);
      link.run();
    }
  }
  db.exec("DELETE FROM sync_mute");
  db.exec("COMMIT");
}

// BM_Dashboard and BM_DashboardAfterSyncPass with 1,000 active prescriptions.
void BM_DashboardWithPrescriptions(benchmark::State& state) {
  Office& o = office();
  add_active_prescriptions(o);
  o.call("dashboard", Json::object());
  wait_for_stock_copy(o.state->lock_db().get());
  size_t refills = 0;
  timed(state, [&](size_t) { refills = o.call("dashboard", Json::object())["refills"].size(); });
  state.counters["refills_due"] = static_cast<double>(refills);
}
BENCHMARK(BM_DashboardWithPrescriptions)->Unit(benchmark::kMillisecond);

void BM_DashboardWithPrescriptionsAfterSyncPass(benchmark::State& state) {
  Office& o = office();
  add_active_prescriptions(o);
  const BigShop& shop = big_sales_shop();
  db::Db worker = db::Db::open(shop.db_path);
  db::configure_main_connection(worker);
  o.call("dashboard", Json::object());
  // The copy is read in the background: time the calls once it is handed over.
  wait_for_stock_copy(o.state->lock_db().get());
  o.call("dashboard", Json::object());
  timed_after(
      state, [&](size_t i) { sync_pass_settings(worker, i); },
      [&](size_t) { benchmark::DoNotOptimize(o.call("dashboard", Json::object())); });
}
BENCHMARK(BM_DashboardWithPrescriptionsAfterSyncPass)->Unit(benchmark::kMillisecond)->Iterations(40);

// The movement and valuation reports from the copies (the stock copy and the
// copy of the bills with its sale movements) against the same reports read
// from the tables inside a transaction; fails on the first difference.
void BM_ReportStockCopiesMatchTables(benchmark::State& state) {
  Office& o = office();
  o.call("report", {{"kind", "movement"}, {"from", ""}, {"to", ""}});
  wait_for_sales_copy(o.state->lock_db().get());
  wait_for_stock_copy(o.state->lock_db().get());
  for (auto _ : state) {
    for (const char* kind : {"movement", "valuation"}) {
      Json fast = o.call("report", {{"kind", kind}, {"from", ""}, {"to", ""}});
      Json plain;
      {
        auto guard = o.state->lock_db();
        db::Tx tx(guard.get());  // rolled back
        plain = tillane::run_report(guard.get(), *o.state->session_copy(), kind, "", "");
      }
      if (fast.dump() != plain.dump()) {
        state.SkipWithError((std::string("the copies differ from the tables for ") + kind).c_str());
        return;
      }
    }
  }
}
BENCHMARK(BM_ReportStockCopiesMatchTables)->Unit(benchmark::kMillisecond)->Iterations(1);

// The movement report right after a till's sale of five lines (not timed),
// which the copies catch up from the change rows and the new movements.
void BM_ReportMovementAfterSale(benchmark::State& state) {
  Office& o = office();
  const SalesData& sd = big_sales_shop().sales;
  std::vector<std::pair<std::string, int64_t>> plain;
  {
    auto guard = o.state->lock_db();
    for (size_t i = 0; i < 50 && i < sd.plain_products.size(); ++i)
      plain.emplace_back(sd.plain_products[i],
                         *guard.get().opt_i64("SELECT price FROM product_units WHERE product_id = ?1 AND name = 'Tablet'",
                                              sd.plain_products[i]));
  }
  Json args = {{"kind", "movement"}, {"from", ""}, {"to", ""}};
  o.call("report", args);
  wait_for_sales_copy(o.state->lock_db().get());
  wait_for_stock_copy(o.state->lock_db().get());
  timed_after(
      state,
      [&](size_t n) {
        Json lines = Json::array();
        int64_t total = 0;
        for (size_t k = 0; k < 5; ++k) {
          const auto& [id, price] = plain[(n * 5 + k) % plain.size()];
          lines.push_back({{"productId", id}, {"unitName", "Tablet"}, {"qty", 1}});
          total += price;
        }
        o.call("complete_sale_cmd", cash_sale_input(std::move(lines), total));
      },
      [&](size_t) { benchmark::DoNotOptimize(o.call("report", args)); });
  state.counters["copy_reads"] = static_cast<double>(sales_copy_rebuilds());
}
BENCHMARK(BM_ReportMovementAfterSale)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace tillane::bench
