#include "svc/backup/auto_backup.h"

#include <system_error>
#include <thread>

#include "app/log.h"
#include "db/audit.h"
#include "db/connection.h"
#include "db/settings.h"
#include "svc/backup/backup_copy.h"

namespace tillane {

namespace fs = std::filesystem;

namespace {
constexpr const char* kTarget = "tillane_lib::svc::backup";
}

bool auto_backup_due(std::optional<SysTime> newest, SysTime now) {
  if (!newest) return true;
  if (*newest > now) return true;
  return now - *newest > kAutoBackupAge;
}

void run_auto_backup(const fs::path& db_path, const fs::path& data_dir) {
  try {
    db::Db db;
    try {
      db = db::Db::open(db_path);
      // Shares the file with the main connection as every connection does.
      db.exec("PRAGMA busy_timeout=5000");
    } catch (const AppError&) {
      return;
    }
    fs::path folder = backup_dir(db, data_dir);
    auto files = list_backup_files(folder);
    std::optional<SysTime> newest;
    if (!files.empty()) {
      std::error_code ec;
      auto t = fs::last_write_time(fs::path(files.front().path), ec);
      if (!ec) newest = file_time_to_sys(t);
    }
    bool due = auto_backup_due(newest, now());
    bool set_up = false;
    try {
      set_up = is_initialized(db);
    } catch (const AppError&) {
    }
    if (!set_up || !due) return;
    try {
      BackupCopy copy = backup_to_dir(db, folder, "auto");
      try {
        std::string device = get_setting_or(db, "device.id", "");
        write_audit(db, std::optional<AuditUser>{}, device, "backup", "backup", "",
                    "Automatic backup · " + path_text(copy.path) + " · " + std::to_string(size_kib(copy.size)) +
                        " KB");
      } catch (const AppError&) {
      }
    } catch (const AppError& e) {
      logging::error(kTarget, "automatic backup failed: " + e.message());
    }
  } catch (const std::exception& e) {
    logging::error(kTarget, std::string("automatic backup failed: ") + e.what());
  }
}

void run_auto_backup_loop(const fs::path& db_path, const fs::path& data_dir, AutoBackupOptions options) {
  for (;;) {
    run_auto_backup(db_path, data_dir);
    std::this_thread::sleep_for(options.interval);
    if (options.stop && options.stop->load()) return;
  }
}

void start_auto_backup(fs::path db_path, fs::path data_dir) {
  std::thread([db_path = std::move(db_path), data_dir = std::move(data_dir)] {
    run_auto_backup_loop(db_path, data_dir);
  }).detach();
}

}  // namespace tillane
