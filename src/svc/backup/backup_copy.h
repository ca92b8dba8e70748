// Plain backup copies: checked SQLite copies of the live database named
// tillane-<local stamp>-<kind>.db, the listing of a backup folder and the
// pruning that keeps the 30 newest copies. The functions take the caller's
// connection as the source and never lock anything themselves: the commands
// and the automatic backup copy from connections of their own, reading one
// snapshot, so the database mutex stays free for other commands.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "db/clock.h"
#include "db/connection.h"

namespace tillane {

// A raw SQLite handle (any open flags) closed on every path.
struct RawDb {
  sqlite3* h = nullptr;
  RawDb() = default;
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  ~RawDb() {
    if (h) sqlite3_close_v2(h);
  }
  std::string err() const { return h ? sqlite3_errmsg(h) : "out of memory"; }
};
// Opens with the given flags (and file layer, when named); Db with SQLite's
// message on failure.
void open_raw(RawDb& db, const std::filesystem::path& path, int flags, const char* vfs = nullptr);

// The first row of "PRAGMA quick_check" as text; Db when the query fails.
std::string run_quick_check(sqlite3* db);

inline constexpr size_t kKeptBackups = 30;
inline constexpr int kBackupStepPages = 100;

// One listed copy; JSON keys in field order.
struct BackupFile {
  std::string path;
  std::string name;
  uint64_t size = 0;
  std::string modified;  // local RFC 3339 with offset
};

struct BackupCopy {
  std::filesystem::path path;
  uint64_t size = 0;
};

// `backup.dir` when it holds anything but white space (used as stored), else
// <data folder>/backups. A failed read falls back too. Never fails.
std::filesystem::path backup_dir(db::Db& db, const std::filesystem::path& data_dir);

// "tillane-YYYYMMDD-HHMMSS-<kind>.db" for the local time `at`.
std::string backup_file_name(SysTime at, std::string_view kind);

// Tests only: called between two steps of every copy (a copy held mid-way).
extern std::function<void()> backup_step_hook;

// Opens a connection of its own on the live file for one copy: waits for
// other connections like every connection, never writes.
db::Db open_copy_source(const std::filesystem::path& db_path);

// Copies the connection's main database into <folder>/<name> from one read
// snapshot (other connections keep writing meanwhile), removes the
// copy's cloud.device_token, reopens the copy read-only and checks it, then
// prunes the folder. The check's failure deletes
// the copy and throws Invalid; other failures throw Db or Io. A kept copy is
// on the disk before it takes its name; a temporary one (read back at once,
// then removed) is left to the system's pace.
enum class CopyLife { Kept, Temporary };
BackupCopy backup_to_dir(db::Db& source, const std::filesystem::path& folder, std::string_view kind,
                         CopyLife life = CopyLife::Kept);

// Every entry ending in ".db" (case-sensitive), newest first (stable). Never fails.
std::vector<BackupFile> list_backup_files(const std::filesystem::path& folder);

// Deletes the "tillane-*.db" entries after the 30 newest. Never fails.
void prune_old_backups(const std::filesystem::path& folder);

// Deletes the working files of copies cut short ("tillane-*.db.part" and its
// journal files). Only for start-up, before any copy runs. Never fails.
void remove_unfinished_copies(const std::filesystem::path& folder);

// The file's size and the backup's summary size in whole KiB.
inline uint64_t size_kib(uint64_t bytes) { return bytes >> 10; }

// A file's last-write time on the system clock.
SysTime file_time_to_sys(std::filesystem::file_time_type t);

Json backup_file_json(const BackupFile& f);

// Lossy UTF-8 text of a path (bytes that are not UTF-8 become U+FFFD).
std::string path_text(const std::filesystem::path& p);

}  // namespace tillane
