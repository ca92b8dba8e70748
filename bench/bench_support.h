// Small helpers shared by the benchmarks: a temporary folder and a state over
// a fresh in-memory database.
#pragma once
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "db/migrations.h"
#include "app/app_state.h"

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

}  // namespace tillane::bench
