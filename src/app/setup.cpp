#include "app/setup.h"

#include "db/clock.h"
#include "db/extra_indexes.h"
#include "db/migrations.h"
#include "db/settings.h"
#include "errors/crash.h"
#include "app/error_log.h"
#include "app/log.h"

namespace tillane {

std::shared_ptr<AppState> setup_app() { return setup_app_in(resolve_data_dir()); }

std::shared_ptr<AppState> setup_app_in(const std::filesystem::path& data_dir) {
  // The data folder, made with its parents, and the database path.
  if (!data_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) throw SetupError(ec.message());
  }
  auto db_path = data_dir / "tillane.db";
  // From here on a crash leaves its line in crash.txt.
  install_crash_capture(data_dir);
  try {
    // Open, configure and upgrade the database. Only SQLite's text is reported.
    db::Db db;
    try {
      db = db::Db::open(db_path);
      db::configure_main_connection(db);
      db::run_migrations(db);
      db::ensure_extra_indexes(db);
    } catch (const AppError& e) {
      throw SetupError(e.payload());
    }
    // This computer's device id, made once per database.
    std::string device_id;
    try {
      auto existing = get_setting(db, "device.id");
      if (existing) {
        device_id = *existing;
      } else {
        device_id = new_id();
        set_setting(db, "device.id", device_id);
      }
    } catch (const AppError& e) {
      throw SetupError(e.message());
    }
    // The last run's crashes go into the error log.
    replay_crash_file(db, data_dir, device_id);
    // The application state, with the sync wake flag.
    auto state = std::make_shared<AppState>(device_id, data_dir, db_path, std::make_shared<SyncWake>(), std::move(db));
    // Checkpoints of the WAL run beside the commands, not inside their commits.
    try {
      state->start_wal_checkpoints();
    } catch (const AppError& e) {
      logging::warn("tillane_lib::app::setup", "WAL checkpoints stay with the commands: " + e.message());
    }
    return state;
  } catch (const SetupError& e) {
    record_crash(std::string("Failed to setup app: ") + e.what(), __FILE__, __LINE__);
    throw;
  } catch (const std::exception& e) {
    // Any other failure from here on (a file error, the random generator)
    // stops set-up the same way and leaves its crash line too.
    record_crash(std::string("Failed to setup app: ") + e.what(), __FILE__, __LINE__);
    throw SetupError(e.what());
  }
}

}  // namespace tillane
