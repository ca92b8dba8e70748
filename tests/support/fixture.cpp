#include "support/fixture.h"

#include <random>

#include "db/migrations.h"

namespace tillane::testing {

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("tillane-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

db::Db fresh_db() {
  auto db = db::Db::open_memory();
  db.exec("PRAGMA foreign_keys=ON;");
  db::run_migrations(db);
  return db;
}

std::shared_ptr<AppState> fresh_state(const std::string& device_id) {
  return std::make_shared<AppState>(device_id, "", "", std::make_shared<SyncWake>(), fresh_db());
}

}  // namespace tillane::testing
