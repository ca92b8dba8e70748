#include "svc/backup/backup_copy.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <cstdio>
#include <future>
#include <optional>
#include <system_error>

#include "base/dates.h"
#include "base/text.h"
#include "db/chosen_path.h"
#include "db/settings.h"
#include "svc/backup/batched_file.h"

namespace tillane {

namespace fs = std::filesystem;

std::function<void()> backup_step_hook;

namespace {

bool blank(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    i += utf8_decode(s, i, cp);
    if (!is_white_space(cp)) return false;
  }
  return true;
}

struct Entry {
  fs::path path;
  std::string name;
  uint64_t size;
  fs::file_time_type modified;
};

bool ends_with_db(const std::string& name) { return name.size() >= 3 && name.ends_with(".db"); }

// The folder's *.db entries in listing order; unlistable folder: none.
std::vector<Entry> db_entries(const fs::path& folder) {
  std::vector<Entry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!ends_with_db(name)) continue;
    std::error_code e1, e2;
    auto mtime = it->last_write_time(e1);
    uint64_t size = it->is_directory(e2) ? 0 : it->file_size(e2);
    if (e1) continue;
    if (e2) size = 0;
    out.push_back({folder / name, name, size, mtime});
  }
  std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
  return out;
}

// Removes the cloud credential from a fresh copy, zeroing the bytes it held,
// so a copy that leaves the computer can't speak to the cloud as it.
void strip_cloud_credential(RawDb& copy) {
  auto run = [&](const char* sql, bool bind_key) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(copy.h, sql, -1, &st, nullptr) != SQLITE_OK) throw AppError::db(copy.err());
    if (bind_key) sqlite3_bind_text(st, 1, "cloud.device_token", -1, SQLITE_STATIC);
    int rc = sqlite3_step(st);
    bool row = rc == SQLITE_ROW;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw AppError::db(copy.err());
    return row;
  };
  if (!run("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'settings'", false)) return;
  run("PRAGMA secure_delete = ON", false);
  run("DELETE FROM settings WHERE key = ?1", true);
}

// Flushes a file (or a folder's entries) to the disk; the system's message
// when it can't, empty text when it did.
std::string sync_to_disk(const fs::path& path, bool folder) {
  int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  int rc = folder ? ::fsync(fd) : ::fdatasync(fd);
  std::string msg = rc == 0 ? std::string() : std::strerror(errno);
  ::close(fd);
  return msg;
}

// Runs a statement that needs no result; Db with SQLite's message.
void exec_raw(sqlite3* h, const char* sql) {
  if (sqlite3_exec(h, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw AppError::db(sqlite3_errmsg(h));
}

// Reads through a memory map for the copy's life, then puts the connection's
// own setting back (the source may be the live connection).
struct MappedReads {
  sqlite3* h;
  sqlite3_int64 was = -1;
  explicit MappedReads(sqlite3* conn) : h(conn) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "PRAGMA mmap_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      was = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    if (was >= 0 && was < kCopyMapBytes) sqlite3_exec(h, kMapSql, nullptr, nullptr, nullptr);
  }
  ~MappedReads() {
    if (was < 0 || was >= kCopyMapBytes) return;
    std::string sql = "PRAGMA mmap_size=" + std::to_string(was);
    sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // SQLite caps the map at its own build limit (2 GB here); the rest of a
  // larger file is read as usual.
  static constexpr sqlite3_int64 kCopyMapBytes = sqlite3_int64{1} << 40;
  static constexpr const char* kMapSql = "PRAGMA mmap_size=1099511627776";
};

}  // namespace

SysTime file_time_to_sys(fs::file_time_type t) {
  return std::chrono::time_point_cast<SysTime::duration>(std::chrono::file_clock::to_sys(t));
}

void open_raw(RawDb& db, const fs::path& path, int flags, const char* vfs) {
  int rc = sqlite3_open_v2(path.c_str(), &db.h, flags, vfs);
  if (rc != SQLITE_OK) throw AppError::db(db.h ? db.err() : sqlite3_errstr(rc));
}

std::string run_quick_check(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK) {
    throw AppError::db(sqlite3_errmsg(db));
  }
  std::string verdict;
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    verdict = t ? reinterpret_cast<const char*>(t) : "";
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw AppError::db(sqlite3_errmsg(db));
  return verdict;
}

std::string path_text(const fs::path& p) {
  const std::string& raw = p.native();
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    char32_t cp;
    size_t n = utf8_decode(raw, i, cp);
    bool bad = n == 1 && static_cast<unsigned char>(raw[i]) >= 0x80;
    if (bad) {
      utf8_append(out, U'\uFFFD');
    } else {
      out.append(raw, i, n);
    }
    i += n;
  }
  return out;
}

fs::path backup_dir(db::Db& db, const fs::path& data_dir) {
  try {
    auto v = get_setting(db, "backup.dir");
    if (v && !blank(*v)) return fs::path(*v);
  } catch (const AppError&) {
  }
  return data_dir / "backups";
}

std::string backup_file_name(SysTime at, std::string_view kind) {
  LocalTime l = local_time(at);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", l.year, l.month, l.day, l.hour, l.minute, l.second);
  return "tillane-" + std::string(buf) + "-" + std::string(kind) + ".db";
}

db::Db open_copy_source(const fs::path& db_path) {
  db::Db db = db::Db::open_existing(db_path);
  db.exec("PRAGMA busy_timeout=5000; PRAGMA query_only=ON");
  return db;
}

BackupCopy backup_to_dir(db::Db& source, const fs::path& folder, std::string_view kind, CopyLife life) {
  const bool kept = life == CopyLife::Kept;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw AppError::io(ec.message());
  fs::path dest = folder / backup_file_name(now(), kind);
  // Written and checked under a working name, so a copy cut short (a killed
  // program, a full disk) never carries a copy's name.
  fs::path work = dest;
  work += ".part";
  constexpr const char* kWorkFiles[] = {"", "-journal", "-wal", "-shm"};
  for (const char* end : kWorkFiles) fs::remove(work.string() + end, ec);
  try {
    // Owner-only like the rest of the data; SQLite keeps the mode for its journal.
    create_private_file(work);
    // Pages leave in writes of a few megabytes instead of one system call per
    // page; a kept copy's are handed to the disk at once, so the final flush
    // finds most of the copy there already.
    RawDb out;
    open_raw(out, work, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, batched_write_vfs(kept));
    // The working copy is flushed once, whole, before it takes its name
    // (below), so its own commits need not wait for the disk.
    if (sqlite3_exec(out.h, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw AppError::db(out.err());
    }
    // The whole copy reads one snapshot: a read transaction held on the
    // source from the first step to the last, so commits through other
    // connections go on in the WAL and never make the copy start over.
    // A source already in a transaction (a restore's own) keeps its own.
    bool own_read = sqlite3_get_autocommit(source.raw()) != 0;
    std::optional<MappedReads> mapped;
    if (own_read) mapped.emplace(source.raw());
    if (own_read) {
      if (sqlite3_exec(source.raw(), "BEGIN; SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) !=
          SQLITE_OK) {
        std::string msg = sqlite3_errmsg(source.raw());
        sqlite3_exec(source.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw AppError::db(msg);
      }
    }
    struct EndRead {
      sqlite3* h;
      bool on;
      ~EndRead() {
        if (on) sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
      }
    } end_read{source.raw(), own_read};
    sqlite3_backup* b = sqlite3_backup_init(out.h, "main", source.raw(), "main");
    if (!b) throw AppError::db(out.err());
    int rc = SQLITE_OK;
    do {
      rc = sqlite3_backup_step(b, kBackupStepPages);
      if (rc == SQLITE_OK && backup_step_hook) backup_step_hook();
    } while (rc == SQLITE_OK);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) throw AppError::db(sqlite3_errstr(rc));
    strip_cloud_credential(out);
    // A copy in rollback-journal mode opens read-only anywhere (a write-
    // protected stick included) without -wal and -shm files beside it.
    exec_raw(out.h, "PRAGMA journal_mode = DELETE");
    // SQLite takes no error from a close: the last gathered pages go now.
    if (int rc = sqlite3_file_control(out.h, "main", kFlushBatchedWrites, nullptr); rc != SQLITE_OK) {
      throw AppError::db(sqlite3_errstr(rc));
    }
  } catch (const AppError&) {
    for (const char* end : kWorkFiles) fs::remove(work.string() + end, ec);
    throw;
  }
  // The disk takes the copy while the check reads it from memory; the copy
  // gets its name only when both are done.
  // A temporary copy is read back at once and removed: it need not reach the disk.
  auto flushed = std::async(kept ? std::launch::async : std::launch::deferred,
                            [work, kept] { return kept ? sync_to_disk(work, false) : std::string(); });
  std::string verdict;
  try {
    RawDb check;
    open_raw(check, work, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
    // The check reads every page: mapped, it is mostly the check's own work.
    sqlite3_exec(check.h, MappedReads::kMapSql, nullptr, nullptr, nullptr);
    verdict = run_quick_check(check.h);
  } catch (const AppError&) {
    flushed.wait();
    throw;
  }
  std::string flush_error = flushed.get();
  if (verdict != "ok") {
    fs::remove(work, ec);
    throw AppError::invalid(
        "The backup copy failed its check and was removed. Try again, or choose another backup folder.");
  }
  if (!flush_error.empty()) {
    fs::remove(work, ec);
    throw AppError::io(flush_error);
  }
  fs::rename(work, dest, ec);
  if (ec) throw AppError::io(ec.message());
  // The new name on the disk too, so a power cut can't leave the folder
  // without it; a folder that can't be flushed keeps the copy all the same.
  if (kept) (void)sync_to_disk(folder, true);
  uint64_t size = fs::file_size(dest, ec);
  if (ec) throw AppError::io(ec.message());
  prune_old_backups(folder);
  return {dest, size};
}

std::vector<BackupFile> list_backup_files(const fs::path& folder) {
  std::vector<BackupFile> out;
  for (const Entry& e : db_entries(folder)) {
    out.push_back({path_text(e.path), path_text(e.name), e.size, local_rfc3339(file_time_to_sys(e.modified))});
  }
  return out;
}

void prune_old_backups(const fs::path& folder) {
  auto all = db_entries(folder);
  std::vector<Entry> copies;
  for (auto& e : all) {
    if (e.name.starts_with("tillane-")) copies.push_back(std::move(e));
  }
  for (size_t i = kKeptBackups; i < copies.size(); ++i) {
    std::error_code ec;
    fs::remove(copies[i].path, ec);
  }
}

void remove_unfinished_copies(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  std::vector<fs::path> doomed;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!name.starts_with("tillane-")) continue;
    for (const char* tail : {".db.part", ".db.part-journal", ".db.part-wal", ".db.part-shm"}) {
      if (name.ends_with(tail)) doomed.push_back(it->path());
    }
  }
  for (const auto& p : doomed) fs::remove(p, ec);
}

Json backup_file_json(const BackupFile& f) {
  Json j = Json::object();
  j["path"] = f.path;
  j["name"] = f.name;
  j["size"] = f.size;
  j["modified"] = f.modified;
  return j;
}

}  // namespace tillane
