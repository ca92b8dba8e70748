// The till while a copy runs, on a generated shop a fifth of the sales
// shop's size (20,000 products, 40,000 bills / 200,000 lines; TILLANE_BENCH_
// CONTENTION_SCALE=5 gives the full shop): 10-line cash sales with no copy and
// with copies running back to back beside them, the old way (the copy on the
// live connection under the database mutex, the connection checkpointing in
// its own commits) and the new (backup_now from a snapshot on a connection of
// its own, checkpoints on their own thread); backup_now's time; and how long
// backup_status, which takes the database mutex, waits during a copy.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/command_table.h"
#include "wiring.h"
#include "bench_support.h"
#include "catalogue_gen.h"
#include "db/connection.h"
#include "svc/backup/backup_now.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"

namespace tillane::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

int scale() {
  const char* v = std::getenv("TILLANE_BENCH_CONTENTION_SCALE");
  int s = v ? std::atoi(v) : 1;
  return s < 1 ? 1 : s;
}

const BigShop& contention_shop() {
  static BigShop shop = [] {
    int k = scale();
    auto path = fs::temp_directory_path() / ("tillane-contention-" + std::to_string(::getpid()) + ".db");
    auto t0 = Clock::now();
    BigShop s = generate_big_shop(path, {20000 * k, 50000 * k, 200000 * k});
    s.sales = generate_sales(path, {40000 * k, 200000 * k, 1000 * k, 50});
    std::fprintf(stderr, "generated contention shop in %.1f s: %lld bills, %.0f MB\n", ms_since(t0) / 1000,
                 static_cast<long long>(s.sales.bills), static_cast<double>(fs::file_size(path)) / 1e6);
    static const std::string kept = path.string();
    std::atexit([] { remove_shop_copy(kept); });
    return s;
  }();
  return shop;
}

struct Till {
  TempDir data;
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> state;
  Session owner;
  std::vector<std::pair<std::string, int64_t>> plain;
  const BigShop& shop = contention_shop();
  Till() {
    db::Db db = db::Db::open(shop.db_path);
    db::configure_main_connection(db);
    for (const auto& id : shop.sales.plain_products)
      plain.emplace_back(id, *db.opt_i64("SELECT price FROM product_units WHERE product_id = ?1 AND name = 'Tablet'", id));
    owner = load_session(db, shop.sales.owner_id);
    owner.shift_id = shop.sales.open_shift_id;
    state = std::make_shared<AppState>(shop.sales.device_id, data.path(), shop.db_path, std::make_shared<SyncWake>(),
                                       std::move(db));
    registry.set(state);
    register_all_commands(table);
    set_session(*state, owner);
  }
  double sell10(size_t i) {
    Json lines = Json::array();
    int64_t total = 0;
    for (size_t k = 0; k < 10; ++k) {
      const auto& [id, price] = plain[(i * 10 + k) % plain.size()];
      int64_t qty = 1 + static_cast<int64_t>(k % 3);
      lines.push_back({{"productId", id}, {"unitName", "Tablet"}, {"qty", qty}});
      total += price * qty;
    }
    total = static_cast<int64_t>(std::round(static_cast<double>(total) / 100.0)) * 100;
    Json in = {{"lines", lines},
               {"payments", Json::array({{{"method", "cash"}, {"amount", total}, {"tendered", total + 5000}}})},
               {"expectedTotal", total}};
    auto t0 = Clock::now();
    call_ok(table, "complete_sale_cmd", {{"input", in}});
    return ms_since(t0);
  }
  // The old command body: the copy on the live connection, mutex held throughout.
  void locked_backup() {
    auto db = state->lock_db();
    backup_now(*db, owner, state->device_id, state->data_dir);
  }
  void snapshot_backup() { call_ok(table, "backup_now", Json::object()); }
};

Till& till() {
  static Till t;
  return t;
}

void report(benchmark::State& st, std::vector<double> ms, const std::string& prefix) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  st.counters[prefix + "median_ms"] = ms[ms.size() / 2];
  st.counters[prefix + "worst_ms"] = ms.back();
  st.counters[prefix + "n"] = static_cast<double>(ms.size());
}

// Sales with copies running back to back beside them; `copy` null: no copy.
template <class Copy>
void sales_beside(benchmark::State& st, size_t bills, Copy copy) {
  Till& t = till();
  std::vector<double> sales, copies;
  static size_t i = 0;
  for (auto _ : st) {
    std::atomic<bool> done{false};
    std::thread copier;
    if constexpr (!std::is_same_v<Copy, std::nullptr_t>) {
      copier = std::thread([&] {
        while (!done) {
          auto t0 = Clock::now();
          copy(t);
          copies.push_back(ms_since(t0));
        }
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (size_t b = 0; b < bills; ++b) sales.push_back(t.sell10(i++));
    done = true;
    if (copier.joinable()) copier.join();
  }
  report(st, sales, "sale_");
  report(st, copies, "copy_");
}

// Before: the connection checkpoints inside its commits, copies hold the mutex.
void BM_Before_Sale10Quiet(benchmark::State& st) { sales_beside(st, 1000, nullptr); }
BENCHMARK(BM_Before_Sale10Quiet)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_Before_Sale10DuringLockedCopies(benchmark::State& st) {
  sales_beside(st, 20, [](Till& t) { t.locked_backup(); });
}
BENCHMARK(BM_Before_Sale10DuringLockedCopies)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_Before_BackupStatusDuringLockedCopy(benchmark::State& st) {
  Till& t = till();
  std::vector<double> waits;
  for (auto _ : st) {
    std::thread copy([&] { t.locked_backup(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto t0 = Clock::now();
    call_ok(t.table, "backup_status", Json::object());
    waits.push_back(ms_since(t0));
    copy.join();
  }
  report(st, waits, "status_");
}
BENCHMARK(BM_Before_BackupStatusDuringLockedCopy)->Iterations(3)->Unit(benchmark::kMillisecond);

// After: checkpoints on their own thread, copies from a snapshot.
void BM_After_Sale10Quiet(benchmark::State& st) {
  till().state->start_wal_checkpoints();
  sales_beside(st, 1000, nullptr);
}
BENCHMARK(BM_After_Sale10Quiet)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_After_Sale10DuringSnapshotCopies(benchmark::State& st) {
  till().state->start_wal_checkpoints();
  sales_beside(st, 1000, [](Till& t) { t.snapshot_backup(); });
}
BENCHMARK(BM_After_Sale10DuringSnapshotCopies)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_After_BackupNow(benchmark::State& st) {
  Till& t = till();
  timed(st, [&](size_t) { t.snapshot_backup(); });
}
BENCHMARK(BM_After_BackupNow)->Iterations(3)->Unit(benchmark::kMillisecond);
void BM_After_BackupStatusDuringCopy(benchmark::State& st) {
  Till& t = till();
  std::vector<double> waits, sessions;
  for (auto _ : st) {
    std::atomic<bool> done{false};
    std::thread copy([&] {
      t.snapshot_backup();
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (!done) {
      auto t0 = Clock::now();
      call_ok(t.table, "backup_status", Json::object());
      waits.push_back(ms_since(t0));
      t0 = Clock::now();
      call_ok(t.table, "current_session", Json::object());
      sessions.push_back(ms_since(t0));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    copy.join();
  }
  report(st, waits, "status_");
  report(st, sessions, "session_");
}
BENCHMARK(BM_After_BackupStatusDuringCopy)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tillane::bench
