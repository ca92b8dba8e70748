#include "app/wal_checkpoints.h"

#include <sqlite3.h>

#include <cstdint>
#include <system_error>

#include "app/log.h"

namespace tillane {

namespace {
constexpr const char* kTarget = "tillane_lib::app::checkpoint";
}

void hand_checkpoints_off(db::Db& main) { main.exec("PRAGMA wal_autocheckpoint=0"); }

WalCheckpointer::WalCheckpointer(const std::filesystem::path& db_path, WalCheckpointOptions options)
    : wal_path_(db_path.string() + "-wal"), options_(options) {
  // An empty name would open a private temporary database.
  if (db_path.empty()) throw AppError::db("no database file to checkpoint");
  db_ = db::Db::open_existing(db_path);
  db_.exec("PRAGMA busy_timeout=5000; PRAGMA wal_autocheckpoint=0");
  thread_ = std::thread([this] {
    loop();
    std::lock_guard g(mu_);
    ended_ = true;
  });
}

WalCheckpointer::~WalCheckpointer() { stop(); }

void WalCheckpointer::stop() {
  {
    std::lock_guard g(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // A checkpoint in flight (a big WAL after a restore) ends at its next page.
  if (thread_.joinable() && db_.raw()) sqlite3_interrupt(db_.raw());
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

uint64_t WalCheckpointer::runs() const {
  std::lock_guard g(mu_);
  return runs_;
}

bool WalCheckpointer::running() const {
  std::lock_guard g(mu_);
  return !ended_;
}

namespace {

// The connection's data version: it moves whenever another connection commits.
int64_t data_version(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  int64_t v = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    v = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  return v;
}

}  // namespace

void WalCheckpointer::loop() {
  const auto tick = std::max(options_.interval / 10, std::chrono::milliseconds(1));
  auto next = std::chrono::steady_clock::now() + options_.interval;
  bool warned = false;
  // Commits may land before this thread first looks (and the WAL may already
  // hold frames from before it started): the first look always counts.
  int64_t checkpointed_version = INT64_MIN;
  bool left_behind = false;  // the last checkpoint could not copy every frame
  for (;;) {
    {
      std::unique_lock l(mu_);
      if (cv_.wait_for(l, tick, [&] { return stop_; })) return;
    }
    // Nothing committed since the last whole checkpoint: nothing to copy.
    int64_t version = data_version(db_.raw());
    if (version == checkpointed_version && !left_behind) continue;
    std::error_code ec;
    uint64_t wal = std::filesystem::file_size(wal_path_, ec);
    if (ec) wal = 0;
    auto at = std::chrono::steady_clock::now();
    if (at < next && wal < options_.wal_bytes) continue;
    next = at + options_.interval;
    int log = 0, done = 0;
    int rc = sqlite3_wal_checkpoint_v2(db_.raw(), "main", SQLITE_CHECKPOINT_PASSIVE, &log, &done);
    checkpointed_version = version;
    // Busy means another checkpoint runs (the sync worker's); frames left
    // behind sit past a reader's snapshot. Both are tried again next interval.
    left_behind = rc == SQLITE_BUSY || (rc == SQLITE_OK && log > done);
    if (rc == SQLITE_INTERRUPT) return;
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && !warned) {
      logging::warn(kTarget, std::string("WAL checkpoint failed: ") + sqlite3_errmsg(db_.raw()));
      warned = true;
    }
    std::lock_guard g(mu_);
    ++runs_;
  }
}

}  // namespace tillane
