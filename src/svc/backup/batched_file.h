// A file layer for SQLite that gathers a database file's page writes into
// large sequential writes, for connections that write a whole file front to
// back (a backup copy): one system call per few megabytes instead of one per
// page. Reads, sizes, truncation and syncs see every byte written before
// them. Journals and other files pass straight through.
#pragma once
#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tillane {

// The name of the layer, registered (once, not as the default) by the call.
// With `early_writeback` a thread of the file's own starts the disk on each
// gathered write at once, so a file that is flushed at the end (a copy kept)
// is mostly on the disk by then; without, the system writes it at its own
// pace (a temporary copy that may never need the disk).
const char* batched_write_vfs(bool early_writeback);

// File control on a database opened through the layer: writes out what is
// gathered; SQLite's error code when a write failed. Use it before closing,
// since SQLite takes no error from a close.
inline constexpr int kFlushBatchedWrites = 0x7a11'0001;

// Starts the disk on written ranges of a file from a thread of its own, so
// the writer never waits for a busy disk. Bytes are durable only after the
// owner's own sync. The descriptor stays the caller's; ending the object
// waits for a start under way.
class EarlyWriteback {
 public:
  explicit EarlyWriteback(int fd);
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;
  ~EarlyWriteback();
  void add(int64_t off, int64_t len);

 private:
  void run();
  int fd_;
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t lo_ = 0, hi_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tillane
