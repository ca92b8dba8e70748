#include "svc/backup/restore.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "app/session.h"
#include "db/change_queue.h"
#include "db/chosen_path.h"
#include "db/extra_indexes.h"
#include "db/migrations.h"
#include "db/numbering.h"
#include "db/settings.h"
#include "errors/message_tags.h"
#include "svc/backup/backup_copy.h"
#include "svc/backup/protected_backup.h"
#include "svc/setup/lockout.h"

namespace tillane {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyTries = 3;
constexpr std::chrono::milliseconds kBusyPause{100};

// Copies the whole main database of `from` into `to`'s main database, 100
// pages a step. A busy step is retried after a pause and the third busy
// report ends the copy; any other error ends it at once, and so does the
// program closing. On failure SQLite rolls the destination back to what it held.
void online_copy(sqlite3* from, sqlite3* to, const AppState& state) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (!b) throw AppError::db(sqlite3_errmsg(to));
  int busy = 0;
  int rc;
  for (;;) {
    if (state.closing()) {
      sqlite3_backup_finish(b);
      throw AppError::invalid("Tillane is closing: the backup was not restored.");
    }
    rc = sqlite3_backup_step(b, kBackupStepPages);
    if (rc == SQLITE_OK) continue;
    if (rc == SQLITE_BUSY && ++busy < kBusyTries) {
      std::this_thread::sleep_for(kBusyPause);
      continue;
    }
    break;
  }
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) throw AppError::db(sqlite3_errstr(rc));
}

int64_t file_user_version(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  int64_t v = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    v = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  return v;
}

// A Tillane database: stamped by its schema scripts and holding the first
// script's core tables. Another program's file with a "sales" table is not one.
bool is_tillane_schema(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  const char* sql =
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
      "AND name IN ('settings', 'users', 'sales', 'audit_log', 'products')";
  int64_t n = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    n = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  return n == 5;
}

bool candidate_passes(sqlite3* db) {
  bool ok = true;
  try {
    ok = run_quick_check(db) == "ok";
  } catch (const AppError&) {
    ok = false;
  }
  try {
    ok = has_sales_table(db) != 0 && ok;
    ok = ok && file_user_version(db) >= 1 && is_tillane_schema(db);
  } catch (const AppError&) {
    ok = false;
  }
  return ok;
}

// The settings that say which computer this is to the cloud: this computer's
// own, never the ones of the computer that made the backup.
constexpr std::string_view kCloudIdentity[] = {"cloud.device_token", "cloud.email", "cloud.business_name"};

// Read-only and immutable: no lock, journal, -wal or -shm file is made beside
// the file, and a copy still in WAL mode opens from a read-only folder.
void open_candidate(RawDb& db, const fs::path& file) {
  open_raw(db, readonly_sqlite_uri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

// A copy taken with its -wal file beside it (files copied off a running
// program) holds part of its data in that file, which a read-only immutable
// open would pass over. Both are copied into <data>/tmp and folded into one
// file there; the copy becomes the candidate. Otherwise the chosen file is.
fs::path with_its_wal_folded_in(const fs::path& chosen, const fs::path& data_dir) {
  fs::path wal = chosen.string() + "-wal";
  std::error_code ec;
  if (!fs::is_regular_file(wal, ec) || fs::file_size(wal, ec) == 0 || ec) return chosen;
  fs::path tmp = make_tmp_dir(data_dir);
  fs::path folded = tmp / "chosen.db";
  for (const auto& [from, to] : {std::pair{chosen, folded}, std::pair{wal, fs::path(folded.string() + "-wal")}}) {
    ChosenFile in = ChosenFile::open(from, "Choose a Tillane backup file.");
    ReplacingFile out = ReplacingFile::for_own_file(to);
    std::string buf(1 << 20, '\0');
    while (size_t n = in.read(buf.data(), buf.size())) out.write(std::string_view(buf.data(), n));
    out.commit();
  }
  RawDb fold;
  open_raw(fold, folded, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
  if (sqlite3_exec(fold.h, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail_invalid("That file is damaged or is not a Tillane backup.");
  }
  return folded;
}

}  // namespace

int64_t has_sales_table(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sales'", -1, &st, nullptr) !=
      SQLITE_OK) {
    throw AppError::db(sqlite3_errmsg(db));
  }
  int rc = sqlite3_step(st);
  int64_t n = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) throw AppError::db(sqlite3_errmsg(db));
  return n;
}

void reset_cloud_pull(db::Db& db) {
  db.run("DELETE FROM sync_changes");
  set_setting(db, "cloud.pull_x", "0");
  set_setting(db, "cloud.pull_r", "0");
  set_setting(db, "cloud.pull_full", "1");
}

void restore_from_file(AppState& state, const std::string& path, const std::string& pin,
                       const std::optional<std::string>& password) {
  Session s = require_session(state);
  if (s.role_name != "Owner") fail_invalid("Only the owner can restore a backup.");
  check_pin_lockout(state, s.user_id);
  {
    // No sync pass runs while the data is replaced: wait for one in flight.
    std::unique_lock<std::mutex> no_sync;
    if (state.sync_wake) no_sync = std::unique_lock(state.sync_wake->pass_mu);
    auto db = state.lock_db();
    // The export uses tmp without the database mutex.
    std::lock_guard tmp_held(tmp_dir_mutex());
    auto hash = db->opt_text("SELECT pin_hash FROM users WHERE id = ?1", s.user_id);
    if (!hash) throw AppError::no_rows();
    if (note_pin_result(state, s.user_id, verify_pin(*hash, pin)) != 0) fail_invalid("Wrong PIN.");

    // The chosen file: a regular file, looked at read-only (it may sit on a
    // write-protected medium), nothing ever written beside it.
    fs::path candidate = path;
    for (const char* live : {"tillane.db", "tillane.db-wal", "tillane.db-shm"}) {
      std::error_code ec;
      if (fs::equivalent(candidate, state.data_dir / live, ec)) {
        fail_invalid("That file holds the shop's live data, not a backup. Choose a backup file.");
      }
    }
    bool is_protected = false;
    try {
      ChosenFile chosen = ChosenFile::open(candidate, "Choose a Tillane backup file.");
      is_protected = starts_with_backup_magic(chosen);
    } catch (const AppError& e) {
      if (e.kind() != AppError::Kind::Io) throw;
      fail_invalid("That file is not a Tillane backup.");
    }
    if (is_protected && (!password || password->empty())) {
      fail_invalid(tagged(MessageTag::PasswordNeeded, "This backup is protected. Enter its password."));
    }
    // From here on no decrypted or staged copy outlives the command.
    try {
      if (is_protected) {
        fs::path tmp = make_tmp_dir(state.data_dir);
        decode_protected_backup(candidate, tmp / "restore.db", *password);
        candidate = tmp / "restore.db";
      } else {
        candidate = with_its_wal_folded_in(candidate, state.data_dir);
      }
      {
        RawDb check;
        try {
          open_candidate(check, candidate);
        } catch (const AppError&) {
          fail_invalid("That file is not a Tillane backup.");
        }
        if (!candidate_passes(check.h)) fail_invalid("That file is damaged or is not a Tillane backup.");
        if (file_user_version(check.h) > db::kSchemaVersion) {
          fail_invalid("This backup comes from a newer version of Tillane. Update Tillane first.");
        }
      }
      // The candidate is copied aside first: the safety copy's pruning may
      // remove the chosen file when it is the oldest copy in the folder.
      fs::path staged = make_tmp_dir(state.data_dir) / "staged.db";
      std::error_code ec;
      for (const char* end : {"", "-wal", "-shm", "-journal"}) fs::remove(staged.string() + end, ec);
      db::Db stage = db::Db::open(staged);
      {
        RawDb source;
        open_candidate(source, candidate);
        online_copy(source.h, stage.raw(), state);
      }

      // The safety copy of the live data; a restore can be undone with it.
      backup_to_dir(*db, backup_dir(*db, state.data_dir), "before-restore");
      std::vector<std::pair<std::string_view, std::optional<std::string>>> identity;
      for (std::string_view key : kCloudIdentity) identity.emplace_back(key, get_setting(*db, key));

      // The staged file is made ready; the live data is untouched until it is.
      db::run_migrations(stage);
      db::ensure_extra_indexes(stage);
      reset_cloud_pull(stage);
      // Numbers this computer handed out after the copy was made stay used.
      keep_sequences_of(*db, stage);
      raise_sequences_to_used(stage);
      // This computer keeps its own identity, whichever computer made the backup.
      set_setting(stage, "device.id", state.device_id);
      for (const auto& [key, value] : identity) {
        if (value) {
          set_setting(stage, key, *value);
        } else {
          stage.run("DELETE FROM settings WHERE key = ?1", key);
        }
      }
      write_audit(stage, std::optional<Session>(s), state.device_id, "restore", "backup", "",
                  "Restored backup " + path_text(candidate));
      db->release_cached();
      online_copy(stage.raw(), db->raw(), state);
      // The queue was emptied and its numbers may be handed out again.
      db::forget_deleted_changes(*db);
    } catch (...) {
      remove_tmp_dir(state.data_dir);
      throw;
    }
    remove_tmp_dir(state.data_dir);
  }
  set_session(state, std::nullopt);
  // A connected computer takes its own later rows back from the cloud at once.
  if (state.sync_wake) request_sync(*state.sync_wake);
}

}  // namespace tillane
