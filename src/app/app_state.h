// AppState: the one application state shared by every command, made once by
// the set-up step and never replaced. Each member that changes is behind its
// own mutex. Lock order: copy the session (session mutex taken and released)
// before taking the database mutex; the session mutex may be taken while the
// database mutex is held, never the other way round; the wrong-PIN tally's
// mutex is never held together with the session mutex.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/connection.h"
#include "app/session.h"

namespace tillane {

// The sync worker's wake flag: set by request_sync, cleared by the worker.
struct SyncWake {
  std::mutex mu;
  std::condition_variable cv;
  bool flag = false;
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

// The database connection with its mutex held for as long as the guard lives.
// On release it resets the cached statements, so no command leaves a read
// snapshot open for the next one.
class DbGuard {
 public:
  DbGuard(std::mutex& mu, db::Db& db) : lock_(mu), db_(db) {}
  ~DbGuard() { db_.release_cached(); }
  DbGuard(const DbGuard&) = delete;
  DbGuard& operator=(const DbGuard&) = delete;
  db::Db& operator*() { return db_; }
  db::Db* operator->() { return &db_; }
  db::Db& get() { return db_; }

 private:
  std::unique_lock<std::mutex> lock_;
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

  // Holds the database mutex until the guard is destroyed.
  DbGuard lock_db() { return DbGuard(db_mu_, db_); }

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
  std::mutex db_mu_;
  db::Db db_;
  mutable std::mutex session_mu_;
  std::optional<Session> session_;
  std::mutex failures_mu_;
  std::map<std::string, LoginFailure> login_failures_;
};

}  // namespace tillane
