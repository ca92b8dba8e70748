#include "app/setup.h"

#include <cstdlib>

#include "db/clock.h"
#include "db/extra_indexes.h"
#include "db/migrations.h"
#include "db/settings.h"
#include "errors/crash.h"
#include "app/error_log.h"
#include "app/log.h"
#include "svc/backup/auto_backup.h"
#include "svc/backup/backup_copy.h"
#include "svc/backup/protected_backup.h"
#include "sync/worker.h"

namespace tillane {

namespace {
// An XDG base folder: the variable when it holds an absolute path (relative
// values are to be ignored), else the default under the home folder.
std::filesystem::path xdg_dir(const char* var, const char* fallback) {
  if (const char* v = std::getenv(var); v && *v && std::filesystem::path(v).is_absolute()) return v;
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw SetupError("could not determine the home folder");
  return std::filesystem::path(home) / fallback;
}
}  // namespace

std::filesystem::path resolve_data_dir() {
  if (const char* v = std::getenv("TILLANE_DATA_DIR")) return std::filesystem::path(v);
  return xdg_dir("XDG_DATA_HOME", ".local/share") / kAppIdentifier;
}

std::filesystem::path resolve_log_dir() {
  return xdg_dir("XDG_STATE_HOME", ".local/state") / kAppIdentifier / "logs";
}

std::shared_ptr<AppState> setup_app() { return setup_app_in(resolve_data_dir()); }

std::shared_ptr<AppState> setup_app_in(const std::filesystem::path& data_dir) {
  // The data folder, made with its parents, and the database path.
  if (!data_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) throw SetupError(ec.message());
    // A command killed mid-way may have left a decrypted copy in <data>/tmp.
    remove_tmp_dir(data_dir);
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
    // Copies cut short by a killed program, before a new copy can start.
    remove_unfinished_copies(backup_dir(db, data_dir));
    // The sync wake flag and the sync worker.
    auto wake = std::make_shared<SyncWake>();
    // The worker runs on a computer connected to the cloud; connecting starts
    // it on the others.
    bool connected = false;
    try {
      connected = get_setting(db, "cloud.device_token").has_value();
    } catch (const AppError&) {
    }
    if (connected) sync::start_sync_worker(db_path, wake);
    // The automatic backup makes nothing before set-up is finished, so it is
    // only started for a shop that is set up.
    bool set_up = false;
    try {
      set_up = is_initialized(db);
    } catch (const AppError&) {
    }
    // The application state.
    auto state = std::make_shared<AppState>(device_id, data_dir, db_path, wake, std::move(db));
    // Checkpoints of the WAL run beside the commands, not inside their commits.
    try {
      state->start_wal_checkpoints();
    } catch (const AppError& e) {
      logging::warn("tillane_lib::app::setup", "WAL checkpoints stay with the commands: " + e.message());
    }
    // The automatic backup.
    if (set_up) start_auto_backup(db_path, data_dir);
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
