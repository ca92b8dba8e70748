// The sync worker: a background thread for the life of the program with a
// database connection of its own. While this computer holds a device token
// (and its set-up is finished) it runs a sync pass at once and then after
// every wait of up to 15 seconds, or sooner when request_sync wakes it. It
// keeps the last pass's outcome in cloud.last_error and sends every failure
// but a missing connection to the error log. It shares only the database file
// and the wake-up pair with the rest of the program.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "db/connection.h"

namespace tillane::sync {

// The connection of the worker and of a join: the existing file, read-write,
// busy timeout 5,000 ms, foreign keys off. Throws AppError Db.
db::Db open_sync_connection(const std::filesystem::path& db_path);

struct WorkerOptions {
  std::chrono::milliseconds interval{15'000};
  // For tests: the worker returns after the wait in which this became true.
  const std::atomic<bool>* stop = nullptr;
};

// The body of the worker thread; returns only when its connection cannot be
// opened (or when told to stop).
void run_sync_worker(std::filesystem::path db_path, std::shared_ptr<SyncWake> wake, WorkerOptions options = {});

// Starts the worker thread once per process; later calls do nothing. The
// thread is never joined and ends with the process.
void start_sync_worker(const std::filesystem::path& db_path, std::shared_ptr<SyncWake> wake);

}  // namespace tillane::sync
