// AppState: the one application state shared by every command, made once by
// the set-up step and never replaced. Each member that changes is behind its
// own mutex. Lock order: copy the session (session mutex taken and released)
// before taking the database mutex; the session mutex may be taken while the
// database mutex is held, never the other way round; the wrong-PIN tally's
// mutex is never held together with the session mutex.
//
// The database mutex is handed over in the order it was asked for, so a long
// task that releases it between its steps (the import between batches) lets
// every command that was waiting in before it takes it again. When the
// program closes, the mutex is shut: from then on taking it fails at once,
// and a task checks closing() between its steps.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/connection.h"
#include "app/session.h"
#include "app/wal_checkpoints.h"

namespace tillane {

// The sync worker's wake flag: set by request_sync, cleared by the worker.
struct SyncWake {
  std::mutex mu;
  std::condition_variable cv;
  bool flag = false;
  // Threads inside wait_for_sync_request's wait (read under `mu`).
  int waiters = 0;
  // Held by the worker through each pass and by a restore while it replaces
  // the data, so no pass spans a restore. Taken before the database mutex.
  std::mutex pass_mu;
};

// Sets the flag and wakes one waiting thread. Never fails.
void request_sync(SyncWake& wake);
// The worker's side: waits until the flag is set or `timeout` has passed from
// the start of the wait, then clears the flag. True when it was woken by a request.
bool wait_for_sync_request(SyncWake& wake, std::chrono::milliseconds timeout);

struct LoginFailure {
  uint32_t count = 0;
  std::chrono::steady_clock::time_point last;
};

// A mutex that goes to its waiters first come, first served: a holder that
// unlocks and at once locks again queues behind every thread already waiting
// (a plain mutex lets it take the lock straight back). shut() makes every
// waiting and later lock() throw AppError "Tillane is closing."; the holder
// keeps it until it unlocks. Safe from any thread; not recursive.
class FairMutex {
 public:
  void lock();
  void unlock();
  void shut();
  bool is_shut() const;
  // Threads waiting in lock() now.
  size_t waiting() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  bool shut_ = false;
  uint64_t next_ticket_ = 0;
  std::deque<uint64_t> queue_;  // tickets of the waiters, oldest first
};

// The database connection with its mutex held for as long as the guard lives.
// On release it resets the cached statements, so no command leaves a read
// snapshot open for the next one.
class DbGuard {
 public:
  DbGuard(FairMutex& mu, db::Db& db) : lock_(mu), db_(db) {}
  ~DbGuard() { db_.release_cached(); }
  DbGuard(const DbGuard&) = delete;
  DbGuard& operator=(const DbGuard&) = delete;
  db::Db& operator*() { return db_; }
  db::Db* operator->() { return &db_; }
  db::Db& get() { return db_; }

 private:
  std::unique_lock<FairMutex> lock_;
  db::Db& db_;
};

class AppState {
 public:
  AppState(std::string device_id, std::filesystem::path data_dir, std::filesystem::path db_path,
           std::shared_ptr<SyncWake> wake, db::Db db);

  const std::string device_id;
  const std::filesystem::path data_dir;
  const std::filesystem::path db_path;
  const std::shared_ptr<SyncWake> sync_wake;

  // Holds the database mutex until the guard is destroyed. Throws AppError
  // Invalid "Tillane is closing." once begin_closing() was called.
  DbGuard lock_db() { return DbGuard(db_mu_, db_); }

  // The program is ending: no command takes the database any more (those
  // waiting for it fail at once), and tasks stop at their next step.
  // The WAL checkpoints stop here too.
  void begin_closing();
  bool closing() const { return db_mu_.is_shut(); }
  // Commands waiting for the database now.
  size_t db_waiting() const { return db_mu_.waiting(); }

  // Turns the main connection's own checkpoints off and runs them on a
  // thread with a connection of its own on db_path (set-up, for a file).
  void start_wal_checkpoints(WalCheckpointOptions options = {});
  // The running checkpointer, or null.
  WalCheckpointer* checkpointer() { return checkpointer_.get(); }

  // Session slot. Copy and replace under the session mutex only.
  std::optional<Session> session_copy() const;
  void replace_session(std::optional<Session> s);

  // The wrong-PIN tally; the callback runs with the tally's mutex held.
  template <class F>
  auto with_login_failures(F fn) {
    std::lock_guard g(failures_mu_);
    return fn(login_failures_);
  }

 private:
  FairMutex db_mu_;
  db::Db db_;
  mutable std::mutex session_mu_;
  std::optional<Session> session_;
  std::mutex failures_mu_;
  std::map<std::string, LoginFailure> login_failures_;
  std::mutex checkpoint_mu_;
  std::unique_ptr<WalCheckpointer> checkpointer_;  // last: stopped before the rest goes
};

}  // namespace tillane
