// Small helpers shared by the benchmarks: a temporary folder, a state over a
// fresh in-memory database, a command call that must succeed, and per-call
// timing with the median and the worst.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
}

}  // namespace tillane::bench
