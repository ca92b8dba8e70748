#include "sync/worker.h"

#include <mutex>
#include <thread>

#include "app/error_log.h"
#include "app/log.h"
#include "db/settings.h"
#include "sync/client.h"
#include "sync/sync_pass.h"

namespace tillane::sync {

namespace {
constexpr const char* kTarget = "tillane_lib::sync";

// A pass runs only for a computer that holds a token and whose set-up is
// finished: a half-joined computer uploads nothing until its join completes.
bool ready_for_pass(db::Db& db) {
  try {
    return get_setting(db, "cloud.device_token").has_value() && is_initialized(db);
  } catch (const AppError&) {
    return false;
  }
}

void record_outcome(db::Db& db, const std::optional<std::string>& error) {
  if (error && !is_offline_error(*error)) {
    std::string device_id;
    try {
      device_id = get_setting(db, "device.id").value_or("");
    } catch (const AppError&) {
    }
    try {
      record_error(db, device_id, "sync", *error, std::nullopt);
    } catch (const AppError&) {
    }
  }
  try {
    set_setting(db, "cloud.last_error", error.value_or(""));
  } catch (const AppError&) {
  }
}
}  // namespace

db::Db open_sync_connection(const std::filesystem::path& db_path) {
  db::Db db = db::Db::open_existing(db_path);
  sqlite3_busy_timeout(db.raw(), 5000);
  db.exec("PRAGMA busy_timeout=5000; PRAGMA foreign_keys=OFF;");
  // As the commands' connection: in WAL mode a commit then waits for no disk
  // flush while it holds the write lock (a page the power cut takes is
  // pulled again, its cursor goes with it).
  db.exec("PRAGMA synchronous=NORMAL;");
  return db;
}

void run_sync_worker(std::filesystem::path db_path, std::shared_ptr<SyncWake> wake, WorkerOptions options) {
  db::Db db;
  try {
    db = open_sync_connection(db_path);
  } catch (const AppError& e) {
    logging::error(kTarget, "sync worker could not open the database: " + e.payload());
    return;
  }
  while (true) {
    {
      std::lock_guard pass(wake->pass_mu);
      if (ready_for_pass(db)) {
        auto error = run_sync_pass(db);
        record_outcome(db, error);
        db.release_cached();
      }
    }
    wait_for_sync_request(*wake, options.interval);
    if (options.stop && options.stop->load()) return;
  }
}

void start_sync_worker(const std::filesystem::path& db_path, std::shared_ptr<SyncWake> wake) {
  static std::once_flag once;
  std::call_once(once, [&] {
    std::thread(run_sync_worker, db_path, std::move(wake), WorkerOptions{}).detach();
  });
}

}  // namespace tillane::sync
