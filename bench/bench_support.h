// Small helpers shared by the benchmarks: a temporary folder, a state over a
// fresh in-memory database, a command call that must succeed, and per-call
// timing with the median and the worst.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>
#include <memory>
#include <random>
#include <string>

#include "db/migrations.h"
#include "app/app_state.h"
#include "app/command_table.h"

namespace tillane::bench {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("tillane-bench-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::shared_ptr<AppState> memory_state(const std::string& device_id = "device-bench") {
  auto db = db::Db::open_memory();
  db.exec("PRAGMA foreign_keys=ON;");
  db::run_migrations(db);
  return std::make_shared<AppState>(device_id, "", "", std::make_shared<SyncWake>(), std::move(db));
}

// The result of a command that must succeed; throws with the error record.
inline Json call_ok(CommandTable& table, const char* name, const Json& args) {
  Reply r = table.call(name, args);
  if (!r.ok) throw std::runtime_error(std::string(name) + ": " + r.value.dump());
  return r.value;
}

// The median and the worst of the timed calls, in milliseconds, as counters.
inline void report_ms(benchmark::State& state, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
}

// Times each call of fn(i); reports the median and the worst in milliseconds.
template <class F>
void timed(benchmark::State& state, F fn) {
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    fn(i++);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  report_ms(state, std::move(ms));
}

// Times each call of fn(i) right after an untimed prepare(i) (another
// connection's commit, a sale); reports the median and the worst in milliseconds.
template <class P, class F>
void timed_after(benchmark::State& state, P prepare, F fn) {
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare(i);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    fn(i++);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  report_ms(state, std::move(ms));
}

// A cash sale of these lines, paid in full at their total rounded to whole rupees.
inline Json cash_sale_input(Json lines, int64_t total) {
  total = static_cast<int64_t>(std::round(static_cast<double>(total) / 100.0)) * 100;
  return {{"input", {{"lines", std::move(lines)},
                     {"payments", Json::array({{{"method", "cash"}, {"amount", total}, {"tendered", total}}})},
                     {"expectedTotal", total}}}};
}

}  // namespace tillane::bench
