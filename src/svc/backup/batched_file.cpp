#include "svc/backup/batched_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace tillane {

namespace {

// Gathered bytes written at once.
constexpr int kBatchBytes = 4 << 20;

sqlite3_vfs* g_real = nullptr;

// SQLite gives the layer sizeof(BatchedFile) + the real file's size, aligned
// for 8 bytes; the real file sits right after it.
struct BatchedFile {
  sqlite3_file base;
  sqlite3_file* real;
  int fd;  // our own descriptor for the gathered writes; -1: pass everything through
  int failed;
  char* buf;
  sqlite3_int64 off;
  int len;
  EarlyWriteback* writeback;  // null: the file is left to the system's own pace
};

static_assert(alignof(BatchedFile) <= 8 && sizeof(BatchedFile) % 8 == 0);

BatchedFile* of(sqlite3_file* f) { return reinterpret_cast<BatchedFile*>(f); }

int flush(BatchedFile* f) {
  if (f->failed) return f->failed;
  if (f->len == 0) return SQLITE_OK;
  const char* p = f->buf;
  size_t left = static_cast<size_t>(f->len);
  sqlite3_int64 at = f->off;
  while (left > 0) {
    ssize_t n = ::pwrite(f->fd, p, left, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      f->failed = n < 0 && errno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
      return f->failed;
    }
    p += n;
    left -= static_cast<size_t>(n);
    at += n;
  }
  if (f->writeback) f->writeback->add(f->off, f->len);
  f->len = 0;
  return SQLITE_OK;
}

int x_close(sqlite3_file* file) {
  BatchedFile* f = of(file);
  int rc = f->fd >= 0 ? flush(f) : SQLITE_OK;
  int rc_real = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
  delete f->writeback;
  f->writeback = nullptr;
  if (f->fd >= 0) ::close(f->fd);
  std::free(f->buf);
  f->fd = -1;
  f->buf = nullptr;
  return rc != SQLITE_OK ? rc : rc_real;
}

int x_read(sqlite3_file* file, void* out, int amt, sqlite3_int64 off) {
  BatchedFile* f = of(file);
  if (f->len > 0 && off < f->off + f->len && f->off < off + amt) {
    if (int rc = flush(f)) return rc;
  }
  return f->real->pMethods->xRead(f->real, out, amt, off);
}

int x_write(sqlite3_file* file, const void* data, int amt, sqlite3_int64 off) {
  BatchedFile* f = of(file);
  if (f->fd < 0) return f->real->pMethods->xWrite(f->real, data, amt, off);
  if (f->failed) return f->failed;
  if (f->len > 0 && off == f->off + f->len && f->len + amt <= kBatchBytes) {
    std::memcpy(f->buf + f->len, data, static_cast<size_t>(amt));
    f->len += amt;
    return f->len == kBatchBytes ? flush(f) : SQLITE_OK;
  }
  // Anything else (another place, an overwrite) goes after what is gathered.
  if (int rc = flush(f)) return rc;
  if (amt >= kBatchBytes) return f->real->pMethods->xWrite(f->real, data, amt, off);
  std::memcpy(f->buf, data, static_cast<size_t>(amt));
  f->off = off;
  f->len = amt;
  return SQLITE_OK;
}

int x_truncate(sqlite3_file* file, sqlite3_int64 size) {
  BatchedFile* f = of(file);
  if (int rc = flush(f)) return rc;
  return f->real->pMethods->xTruncate(f->real, size);
}

int x_sync(sqlite3_file* file, int flags) {
  BatchedFile* f = of(file);
  if (int rc = flush(f)) return rc;
  return f->real->pMethods->xSync(f->real, flags);
}

int x_file_size(sqlite3_file* file, sqlite3_int64* size) {
  BatchedFile* f = of(file);
  int rc = f->real->pMethods->xFileSize(f->real, size);
  if (rc == SQLITE_OK && f->len > 0 && *size < f->off + f->len) *size = f->off + f->len;
  return rc;
}

int x_lock(sqlite3_file* file, int level) { return of(file)->real->pMethods->xLock(of(file)->real, level); }
int x_unlock(sqlite3_file* file, int level) { return of(file)->real->pMethods->xUnlock(of(file)->real, level); }
int x_check_reserved(sqlite3_file* file, int* out) {
  return of(file)->real->pMethods->xCheckReservedLock(of(file)->real, out);
}

int x_file_control(sqlite3_file* file, int op, void* arg) {
  BatchedFile* f = of(file);
  if (op == kFlushBatchedWrites) return flush(f);
  if (op == SQLITE_FCNTL_SYNC) {
    if (int rc = flush(f)) return rc;
  }
  return f->real->pMethods->xFileControl(f->real, op, arg);
}

int x_sector_size(sqlite3_file* file) { return of(file)->real->pMethods->xSectorSize(of(file)->real); }
int x_device(sqlite3_file* file) { return of(file)->real->pMethods->xDeviceCharacteristics(of(file)->real); }

int x_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return of(file)->real->pMethods->xShmMap(of(file)->real, page, size, extend, out);
}
int x_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  return of(file)->real->pMethods->xShmLock(of(file)->real, offset, n, flags);
}
void x_shm_barrier(sqlite3_file* file) { of(file)->real->pMethods->xShmBarrier(of(file)->real); }
int x_shm_unmap(sqlite3_file* file, int del) { return of(file)->real->pMethods->xShmUnmap(of(file)->real, del); }

// Version 2: shared memory for a copy that opens in WAL mode, but no mapped
// reads, so no byte of the file is reached but through the calls above.
const sqlite3_io_methods kMethods = {2,          x_close,     x_read,        x_write,          x_truncate,
                                     x_sync,     x_file_size, x_lock,        x_unlock,         x_check_reserved,
                                     x_file_control, x_sector_size, x_device, x_shm_map,        x_shm_lock,
                                     x_shm_barrier,  x_shm_unmap,   nullptr,  nullptr};

const int kEarlyWriteback = 1;

int x_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  BatchedFile* f = of(file);
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->real->pMethods = nullptr;
  f->fd = -1;
  f->failed = SQLITE_OK;
  f->buf = nullptr;
  f->off = 0;
  f->len = 0;
  f->writeback = nullptr;
  int rc = g_real->xOpen(g_real, name, f->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    file->pMethods = nullptr;
    return rc;
  }
  if ((flags & SQLITE_OPEN_MAIN_DB) && (flags & SQLITE_OPEN_READWRITE) && name) {
    f->buf = static_cast<char*>(std::malloc(kBatchBytes));
    if (f->buf) f->fd = ::open(name, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    // Without either, every call passes straight through.
    if (f->fd < 0) {
      std::free(f->buf);
      f->buf = nullptr;
    } else if (vfs->pAppData == &kEarlyWriteback) {
      try {
        f->writeback = new EarlyWriteback(f->fd);
      } catch (const std::exception&) {
        // No thread to be had: the system writes the file at its own pace.
      }
    }
  }
  file->pMethods = &kMethods;
  return SQLITE_OK;
}

}  // namespace

EarlyWriteback::EarlyWriteback(int fd) : fd_(fd), thread_([this] { run(); }) {}

EarlyWriteback::~EarlyWriteback() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void EarlyWriteback::add(int64_t off, int64_t len) {
  {
    std::lock_guard lock(mu_);
    lo_ = hi_ > lo_ ? std::min(lo_, off) : off;
    hi_ = std::max(hi_, off + len);
  }
  cv_.notify_one();
}

void EarlyWriteback::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || hi_ > lo_; });
    if (stop_) return;
    int64_t off = lo_, len = hi_ - lo_;
    lo_ = hi_ = 0;
    lock.unlock();
    (void)::sync_file_range(fd_, off, len, SYNC_FILE_RANGE_WRITE);
    lock.lock();
  }
}

const char* batched_write_vfs(bool early_writeback) {
  static sqlite3_vfs early, paced;
  static std::once_flag once;
  std::call_once(once, [] {
    g_real = sqlite3_vfs_find(nullptr);
    for (sqlite3_vfs* v : {&early, &paced}) {
      *v = *g_real;
      v->pNext = nullptr;
      v->szOsFile = static_cast<int>(sizeof(BatchedFile)) + g_real->szOsFile;
      v->xOpen = x_open;
    }
    // The layer's own mark, not the system layer's data: x_open always opens
    // through g_real, which keeps its own.
    early.zName = "tillane-batched";
    early.pAppData = const_cast<int*>(&kEarlyWriteback);
    paced.zName = "tillane-batched-paced";
    paced.pAppData = nullptr;
    sqlite3_vfs_register(&early, 0);
    sqlite3_vfs_register(&paced, 0);
  });
  return early_writeback ? early.zName : paced.zName;
}

}  // namespace tillane
