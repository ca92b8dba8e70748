// Backup copies of the generated sales shop (100,000 products and a year of
// bills): a plain copy through backup_now, a protected export and its heap
// growth, and how long sales take with nothing else running (measured first)
// and while a manual copy, the automatic one or an export runs (all read a
// snapshot on a connection of their own).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/command_table.h"
#include "wiring.h"
#include "bench_support.h"
#include "catalogue_gen.h"
#include "db/connection.h"
#include "svc/backup/auto_backup.h"
#include "svc/backup/protected_backup.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"

namespace tillane::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The shop's database with its own data folder, so copies land in a folder of
// their own; signed in as the owner with the cashier's open shift.
struct BackupTill {
  TempDir data;
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> state;
  std::vector<std::pair<std::string, int64_t>> plain;  // product id, Tablet price
  const BigShop& shop = big_sales_shop();
  BackupTill() {
    db::Db db = db::Db::open(shop.db_path);
    db::configure_main_connection(db);
    for (const auto& id : shop.sales.plain_products)
      plain.emplace_back(id, *db.opt_i64("SELECT price FROM product_units WHERE product_id = ?1 AND name = 'Tablet'", id));
    Session owner = load_session(db, shop.sales.owner_id);
    owner.shift_id = shop.sales.open_shift_id;
    state = std::make_shared<AppState>(shop.sales.device_id, data.path(), shop.db_path, std::make_shared<SyncWake>(),
                                       std::move(db));
    registry.set(state);
    register_all_commands(table);
    set_session(*state, owner);
    // As the program runs: checkpoints on their own thread, not in a sale.
    state->start_wal_checkpoints();
  }
  // A one-line cash bill; the time it took in milliseconds.
  double sell(size_t i) {
    const auto& [id, price] = plain[i % plain.size()];
    int64_t total = static_cast<int64_t>(std::round(static_cast<double>(price) / 100.0)) * 100;
    Json in = {{"lines", Json::array({{{"productId", id}, {"unitName", "Tablet"}, {"qty", 1}}})},
               {"payments", Json::array({{{"method", "cash"}, {"amount", total}}})},
               {"expectedTotal", total}};
    auto t0 = Clock::now();
    call_ok(table, "complete_sale_cmd", {{"input", in}});
    return ms_since(t0);
  }
};

BackupTill& till() {
  static BackupTill t;
  return t;
}

// Median, worst and count of a set of sale times.
void sale_counters(benchmark::State& st, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  st.counters["sale_median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
  st.counters["sale_worst_ms"] = ms.empty() ? 0 : ms.back();
  st.counters["sales"] = static_cast<double>(ms.size());
}

// A bill every 20 ms with nothing else running: the figure the sales below
// are held to (median within 1.5 times, worst under 100 ms).
void BM_SalesQuiet(benchmark::State& st) {
  BackupTill& t = till();
  std::vector<double> sales;
  static size_t i = 0;
  for (auto _ : st) {
    for (int n = 0; n < 300; ++n) {
      sales.push_back(t.sell(i++));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  sale_counters(st, sales);
}
BENCHMARK(BM_SalesQuiet)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each copy is removed after its timing: the disk is shared.
void BM_BackupNowSalesShop(benchmark::State& st) {
  BackupTill& t = till();
  std::vector<double> ms;
  double mb = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    Json made = call_ok(t.table, "backup_now", Json::object());
    ms.push_back(ms_since(t0));
    mb = static_cast<double>(made["size"].get<uint64_t>()) / 1e6;
    fs::remove(made["path"].get<std::string>());
  }
  std::sort(ms.begin(), ms.end());
  st.counters["median_ms"] = ms[ms.size() / 2];
  st.counters["worst_ms"] = ms.back();
  st.counters["file_MB"] = mb;
}
BENCHMARK(BM_BackupNowSalesShop)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BackupExportSalesShop(benchmark::State& st) {
  BackupTill& t = till();
  fs::path out = t.data.path() / "shop.tillanebackup";
  timed(st, [&](size_t) { call_ok(t.table, "backup_export", {{"path", out.string()}, {"password", "correct horse battery"}}); });
  st.counters["file_MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
  fs::remove(out);
}
BENCHMARK(BM_BackupExportSalesShop)->Iterations(2)->Unit(benchmark::kMillisecond);

// A sale sent 50 ms into a manual copy.
void BM_SaleDuringManualBackup(benchmark::State& st) {
  BackupTill& t = till();
  std::vector<double> waits;
  size_t i = 0;
  for (auto _ : st) {
    Json made;
    std::thread copy([&] { made = call_ok(t.table, "backup_now", Json::object()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waits.push_back(t.sell(i++));
    copy.join();
    fs::remove(made["path"].get<std::string>());
  }
  std::sort(waits.begin(), waits.end());
  st.counters["sale_wait_ms"] = waits[waits.size() / 2];
}
BENCHMARK(BM_SaleDuringManualBackup)->Iterations(3)->Unit(benchmark::kMillisecond);

// The automatic copy on its own connection while the till sells a bill every
// 20 ms: the worst and median sale, the number of sales, and how long the
// copy took (the copy reads one snapshot, so sales mid-copy never restart it).
void BM_SalesDuringAutoBackup(benchmark::State& st) {
  BackupTill& t = till();
  std::vector<double> sales;
  double copy_ms = 0;
  size_t i = 0;
  for (auto _ : st) {
    TempDir folder;
    std::atomic<bool> done{false};
    auto t0 = Clock::now();
    std::thread copy([&] {
      run_auto_backup(t.shop.db_path, folder.path());
      copy_ms = ms_since(t0);
      done = true;
    });
    while (!done) {
      sales.push_back(t.sell(i++));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (ms_since(t0) > 120'000) break;  // reported as a copy that never finished
    }
    copy.join();
    bool made = fs::exists(folder.path() / "backups") && !fs::is_empty(folder.path() / "backups");
    st.counters["copy_made"] = made ? 1 : 0;
  }
  std::sort(sales.begin(), sales.end());
  st.counters["copy_ms"] = copy_ms;
  st.counters["sales"] = static_cast<double>(sales.size());
  st.counters["sale_median_ms"] = sales.empty() ? 0 : sales[sales.size() / 2];
  st.counters["sale_worst_ms"] = sales.empty() ? 0 : sales.back();
}
BENCHMARK(BM_SalesDuringAutoBackup)->Iterations(1)->Unit(benchmark::kMillisecond);

// A bill every 20 ms while a command runs on another thread, as the window's
// calls do; `run` gives the command's own time (copy_ms), before it removes
// what it made.
template <class Run>
void sales_while(benchmark::State& st, Run run) {
  BackupTill& t = till();
  std::vector<double> sales;
  double copy_ms = 0;
  static size_t i = 0;
  for (auto _ : st) {
    std::atomic<bool> done{false};
    auto t0 = Clock::now();
    std::thread other([&] {
      copy_ms = run(t);
      done = true;
    });
    while (!done) {
      sales.push_back(t.sell(i++));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (ms_since(t0) > 120'000) break;
    }
    other.join();
  }
  sale_counters(st, sales);
  st.counters["copy_ms"] = copy_ms;
}

void BM_SalesDuringManualBackup(benchmark::State& st) {
  sales_while(st, [](BackupTill& t) {
    auto t0 = Clock::now();
    Json made = call_ok(t.table, "backup_now", Json::object());
    double ms = ms_since(t0);
    fs::remove(made["path"].get<std::string>());
    return ms;
  });
}
BENCHMARK(BM_SalesDuringManualBackup)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_SalesDuringExport(benchmark::State& st) {
  sales_while(st, [](BackupTill& t) {
    fs::path out = t.data.path() / "during.tillanebackup";
    auto t0 = Clock::now();
    call_ok(t.table, "backup_export", {{"path", out.string()}, {"password", "correct horse battery"}});
    double ms = ms_since(t0);
    fs::remove(out);
    return ms;
  });
}
BENCHMARK(BM_SalesDuringExport)->Iterations(2)->Unit(benchmark::kMillisecond);

// The same copy with no sales, for comparison.
void BM_AutoBackupQuiet(benchmark::State& st) {
  BackupTill& t = till();
  timed(st, [&](size_t) {
    TempDir folder;
    run_auto_backup(t.shop.db_path, folder.path());
  });
}
BENCHMARK(BM_AutoBackupQuiet)->Iterations(1)->Unit(benchmark::kMillisecond);

// Heap memory in use now, in MB (mapped blocks included).
double heap_in_use_mb() {
  struct mallinfo2 m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1e6;
}

// Runs `fn` in a child and gives how far the child's heap in use rose above
// what it held when it started (sampled every millisecond), in MB, and the
// time in ms. The heap, not the resident size: a child reuses the freed but
// resident memory of the bench's earlier work, which hides its growth.
template <class F>
std::pair<double, double> child_peak_growth_mb(F fn) {
  int fds[2];
  if (::pipe(fds) != 0) return {0, 0};
  auto t0 = Clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    double start = heap_in_use_mb();
    std::atomic<bool> done{false};
    std::atomic<double> peak{start};
    std::thread sampler([&] {
      while (!done) {
        peak = std::max(peak.load(), heap_in_use_mb());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    try {
      fn();
    } catch (...) {
    }
    done = true;
    sampler.join();
    double growth = peak - start;
    if (::write(fds[1], &growth, sizeof growth) != sizeof growth) _exit(1);
    _exit(0);
  }
  ::close(fds[1]);
  double growth = 0;
  if (::read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {growth, ms_since(t0)};
}

// Opening the shop's protected export (as a restore does before its checks):
// time and memory above the start, which stay at a few chunks, not the file.
void BM_ProtectedBackupDecodeSalesShop(benchmark::State& st) {
  BackupTill& t = till();
  fs::path out = t.data.path() / "decode.tillanebackup";
  call_ok(t.table, "backup_export", {{"path", out.string()}, {"password", "correct horse battery"}});
  std::pair<double, double> r;
  for (auto _ : st) {
    r = child_peak_growth_mb(
        [&] { decode_protected_backup(out, t.data.path() / "restore.db", "correct horse battery"); });
    st.SetIterationTime(r.second / 1000.0);
  }
  st.counters["file_MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
  st.counters["peak_growth_MB"] = r.first;
  fs::remove(t.data.path() / "restore.db");
  fs::remove(out);
}
BENCHMARK(BM_ProtectedBackupDecodeSalesShop)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 2 GiB file that starts with the protected magic, opened with a password:
// refused at its first block.
void BM_ProtectedBackupRefusesAHugeFile(benchmark::State& st) {
  TempDir dir;
  fs::path huge = dir.path() / "huge.tillanebackup";
  {
    std::FILE* f = std::fopen(huge.c_str(), "wb");
    std::fwrite("TLNEBK1\0", 1, 8, f);
    std::fwrite(std::string(28, 'Z').data(), 1, 28, f);
    std::fclose(f);
    fs::resize_file(huge, 36 + (uint64_t{1} << 31) + 16);
  }
  std::pair<double, double> r;
  for (auto _ : st) {
    r = child_peak_growth_mb(
        [&] { decode_protected_backup(huge, dir.path() / "restore.db", "correct horse battery"); });
    st.SetIterationTime(r.second / 1000.0);
  }
  st.counters["peak_growth_MB"] = r.first;
}
BENCHMARK(BM_ProtectedBackupRefusesAHugeFile)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The export's heap growth, in a child (the parent waits; the child uses the
// inherited connection alone): the plain copy is encrypted a chunk at a time.
void BM_BackupExportSalesShopMemory(benchmark::State& st) {
  BackupTill& t = till();
  fs::path out = t.data.path() / "memory.tillanebackup";
  std::pair<double, double> r;
  for (auto _ : st) {
    r = child_peak_growth_mb(
        [&] { call_ok(t.table, "backup_export", {{"path", out.string()}, {"password", "correct horse battery"}}); });
    st.SetIterationTime(r.second / 1000.0);
  }
  st.counters["file_MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
  st.counters["peak_growth_MB"] = r.first;
  fs::remove(out);
}
BENCHMARK(BM_BackupExportSalesShopMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tillane::bench
