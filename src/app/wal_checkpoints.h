// WAL checkpoints off the command thread: the main connection's automatic
// checkpoint is turned off, and a thread of its own with its own connection
// copies the WAL back into the database file (PASSIVE: it never waits for
// readers or writers) once another connection has committed: at the latest an
// interval after the last one, at once when the WAL file has passed a size. It stops, and is joined, when the object goes or stop() is called.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "db/connection.h"

namespace tillane {

struct WalCheckpointOptions {
  std::chrono::milliseconds interval{1000};
  // Looked at every tenth of the interval; past it a checkpoint runs at once.
  // The file keeps its length after a checkpoint (the WAL starts over inside
  // it), so a big WAL makes checkpoints follow every commit closely.
  uint64_t wal_bytes = 4u << 20;
};

class WalCheckpointer {
 public:
  // Opens its own connection on `db_path`; throws AppError Db when it cannot.
  explicit WalCheckpointer(const std::filesystem::path& db_path, WalCheckpointOptions options = {});
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Ends the thread after the checkpoint in flight, if any. Idempotent.
  void stop();
  // Checkpoints run so far (tests).
  uint64_t runs() const;
  // False once the thread has ended (tests).
  bool running() const;

 private:
  void loop();
  std::filesystem::path wal_path_;
  WalCheckpointOptions options_;
  db::Db db_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  uint64_t runs_ = 0;
  bool ended_ = false;
  std::thread thread_;
};

// Turns the connection's own automatic checkpoint off (the checkpointer runs them).
void hand_checkpoints_off(db::Db& main);

}  // namespace tillane
