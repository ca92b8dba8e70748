// Creating a fresh database file with every schema script, and opening an
// existing one (open, connection settings, upgrade with nothing to do).
#include <benchmark/benchmark.h>

#include "db/connection.h"
#include "db/migrations.h"
#include "bench_support.h"

namespace tillane {
namespace {
namespace fs = std::filesystem;

db::Db open_main(const fs::path& path) {
  auto db = db::Db::open(path);
  db::configure_main_connection(db);
  db::run_migrations(db);
  return db;
}

void remove_db(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

void BM_CreateFreshDatabase(benchmark::State& st) {
  bench::TempDir dir;
  auto path = dir.path() / "tillane.db";
  for (auto _ : st) {
    {
      auto db = open_main(path);
      benchmark::DoNotOptimize(db.raw());
    }
    st.PauseTiming();
    remove_db(path);
    st.ResumeTiming();
  }
}
BENCHMARK(BM_CreateFreshDatabase)->Unit(benchmark::kMillisecond);

void BM_OpenExistingDatabase(benchmark::State& st) {
  bench::TempDir dir;
  auto path = dir.path() / "tillane.db";
  { open_main(path); }
  for (auto _ : st) {
    auto db = open_main(path);
    benchmark::DoNotOptimize(db.raw());
  }
}
BENCHMARK(BM_OpenExistingDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tillane
