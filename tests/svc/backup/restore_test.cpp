#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <mutex>

#include "backup_shop.h"
#include "db/change_queue.h"
#include "db/migrations.h"
#include "db/settings.h"
#include "svc/backup/backup_copy.h"
#include "svc/backup/protected_backup.h"
#include "svc/backup/restore.h"
#include "svc/setup/lockout.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"

namespace tillane::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "correct horse";

// A shop with a plain candidate taken while the business was "Shifa Pharmacy";
// the live data then says "Live Name".
struct RestoreShop : FileShop {
  fs::path candidate;
  RestoreShop() {
    sign_in(owner_id);
    auto db = state().lock_db();
    candidate = backup_to_dir(*db, dir.path() / "chosen", "manual").path;
    set_setting(*db, "business.name", "Live Name");
  }
  Reply restore(const fs::path& p, const std::string& pin = ShopFixture::kOwnerPin,
                std::optional<std::string> password = std::nullopt) {
    Json args{{"path", p.string()}, {"pin", pin}};
    if (password) args["password"] = *password;
    return call("restore_backup", args);
  }
  std::string business() { return *get_setting(*state().lock_db(), "business.name"); }
  size_t safety_copies() {
    size_t n = 0;
    for (const auto& f : list_backup_files(data_dir / "backups")) n += f.name.ends_with("-before-restore.db");
    return n;
  }
  bool signed_in() { return state().session_copy().has_value(); }
  // A changed copy of the candidate.
  fs::path variant(const std::string& name, const std::string& sql) {
    fs::path p = dir.path() / "chosen" / name;
    fs::copy_file(candidate, p);
    db::Db d = db::Db::open(p);
    d.exec(sql);
    return p;
  }
};

TEST(Restore, APlainCopyReplacesTheDataAndSignsEveryoneOut) {
  RestoreShop shop;
  shop.state().lock_db()->run("INSERT INTO sync_changes(tbl, row_key, op) VALUES ('products', 'x', 'upsert')");
  auto r = shop.restore(shop.candidate, ShopFixture::kOwnerPin, "ignored password");
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  EXPECT_EQ(shop.business(), "Shifa Pharmacy");
  EXPECT_EQ(shop.safety_copies(), 1u);
  EXPECT_FALSE(shop.signed_in());
  EXPECT_EQ(code_of(shop.call("backup_status")), "no_session");
  EXPECT_FALSE(fs::exists(shop.data_dir / "tmp"));
  auto db = shop.state().lock_db();
  EXPECT_EQ(*get_setting(*db, "cloud.pull_full"), "1");
  EXPECT_EQ(*get_setting(*db, "cloud.pull_x"), "0");
  EXPECT_EQ(*get_setting(*db, "cloud.pull_r"), "0");
  EXPECT_EQ(*get_setting(*db, "device.id"), "device-test");
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM sync_changes"), 1);
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM sync_changes WHERE tbl = 'audit_log'"), 1);
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM audit_log WHERE action = 'restore' AND entity = 'backup' AND "
                        "user_name = 'Sana' AND summary = ?1",
                        "Restored backup " + shop.candidate.string()),
            1);
  // The safety copy holds the data from before the restore.
  fs::path safety;
  for (const auto& f : list_backup_files(shop.data_dir / "backups")) safety = f.path;
  db::Db before = db::Db::open(safety);
  EXPECT_EQ(*get_setting(before, "business.name"), "Live Name");
}

// The restored queue's numbers start again from the copy's: the log of
// the rows the upload deleted before no longer vouches for them.
TEST(Restore, TheLogOfDeletedChangeRowsIsForgotten) {
  RestoreShop shop;
  int64_t copied = db::Db::open(shop.candidate).last_change_seq();
  {
    auto db = shop.state().lock_db();
    db::Tx tx(*db);
    for (int i = 0; i < 5; ++i)
      db->run("INSERT INTO sync_changes(tbl, row_key, op) VALUES ('products', ?1, 'upsert')", "x" + std::to_string(i));
    // Every number handed out since the copy was made, told.
    auto& del = db->cached("DELETE FROM sync_changes WHERE seq > ?1 RETURNING seq, tbl, row_key");
    del.bind(1, copied);
    EXPECT_EQ(db::delete_changes(*db, del), db->last_change_seq() - copied);
    tx.commit();
  }
  ASSERT_EQ(code_of(shop.restore(shop.candidate)), "ok");
  auto db = shop.state().lock_db();
  int64_t now = db->last_change_seq();
  ASSERT_GT(now, copied);
  ASSERT_LE(now, copied + 5) << "the restored numbers are ones the log was told of";
  db->exec("DELETE FROM sync_changes");  // not through the log
  auto since = db::changes_since(*db, copied, now, {"products", "audit_log"}, 100);
  ASSERT_TRUE(since.has_value());
  EXPECT_FALSE(since->complete);
}

TEST(Restore, WaitsForASyncPassInFlightAndKeepsTheNextOneOut) {
  RestoreShop shop;
  auto& pass = shop.state().sync_wake->pass_mu;
  std::unique_lock in_flight(pass);
  auto restoring = std::async(std::launch::async, [&] {
    return shop.restore(shop.candidate, ShopFixture::kOwnerPin, "ignored password");
  });
  EXPECT_EQ(restoring.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_TRUE(shop.signed_in());
  in_flight.unlock();
  auto r = restoring.get();
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  EXPECT_EQ(shop.business(), "Shifa Pharmacy");
  // Once the restore is done a pass may run again.
  EXPECT_TRUE(std::unique_lock(pass, std::try_to_lock).owns_lock());
}

TEST(Restore, CommandsWorkOnTheRestoredData) {
  RestoreShop shop;
  // Statements cached on the live connection before the restore.
  ASSERT_EQ(code_of(shop.call("list_customers", Json{{"filter", "all"}})), "ok");
  ASSERT_EQ(code_of(shop.call("backup_now")), "ok");
  ASSERT_EQ(code_of(shop.restore(shop.candidate)), "ok");
  shop.sign_in(shop.owner_id);
  auto r = shop.call("list_customers", Json{{"filter", "all"}});
  EXPECT_EQ(code_of(r), "ok") << message_of(r);
  Json status = shop.call("backup_status").value;
  ASSERT_TRUE(status.contains("files")) << status.dump();
  EXPECT_EQ(status["files"].size(), 2u);  // the manual copy and the safety copy
  EXPECT_EQ(code_of(shop.call("backup_now")), "ok");
}

TEST(Restore, TheSafetyCopyUndoesARestore) {
  RestoreShop shop;
  ASSERT_EQ(code_of(shop.restore(shop.candidate)), "ok");
  fs::path safety = list_backup_files(shop.data_dir / "backups").at(0).path;
  shop.sign_in(shop.owner_id);
  ASSERT_EQ(code_of(shop.restore(safety)), "ok");
  EXPECT_EQ(shop.business(), "Live Name");
}

TEST(Restore, AProtectedFileIsDecryptedWhateverItsName) {
  RestoreShop shop;
  fs::path file = shop.dir.path() / "backup.db";  // protected, though it ends in .db
  write_whole_file(file, encode_protected_backup(read_file(shop.candidate), kPassword));

  auto r = shop.restore(file);
  EXPECT_EQ(message_of(r), "PASSWORD_NEEDED:This backup is protected. Enter its password.");
  EXPECT_FALSE(fs::exists(shop.data_dir / "tmp"));
  EXPECT_EQ(message_of(shop.restore(file, ShopFixture::kOwnerPin, "")),
            "PASSWORD_NEEDED:This backup is protected. Enter its password.");

  r = shop.restore(file, ShopFixture::kOwnerPin, "wrong password");
  EXPECT_EQ(message_of(r), "Wrong backup password, or the file is damaged.");
  EXPECT_EQ(shop.business(), "Live Name");
  EXPECT_EQ(shop.safety_copies(), 0u);

  r = shop.restore(file, ShopFixture::kOwnerPin, kPassword);
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  EXPECT_EQ(shop.business(), "Shifa Pharmacy");
  EXPECT_FALSE(fs::exists(shop.data_dir / "tmp"));
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log WHERE action = 'restore' AND summary = 'Restored backup " +
                       (shop.data_dir / "tmp" / "restore.db").string() + "'"),
            1);
}

// A copy made on another computer brings that computer's id and cloud
// connection; this computer keeps its own, connected or not.
TEST(Restore, ACopyFromAnotherComputerKeepsThisComputersIdentity) {
  const char* other =
      "UPDATE settings SET value = 'other-computer' WHERE key = 'device.id';"
      "INSERT OR REPLACE INTO settings(key, value) VALUES ('cloud.device_token', 'other-token'),"
      " ('cloud.email', 'other@example.com'), ('cloud.business_name', 'Other Shop')";
  struct Case {
    const char* name;
    bool connected;
  };
  for (const Case c : {Case{"connected", true}, Case{"not connected", false}}) {
    SCOPED_TRACE(c.name);
    RestoreShop shop;
    fs::path file = shop.variant("other.db", other);
    if (c.connected) {
      auto db = shop.state().lock_db();
      set_setting(*db, "cloud.device_token", "live-token");
      set_setting(*db, "cloud.email", "owner@example.com");
      set_setting(*db, "cloud.business_name", "Shifa Cloud");
    }
    auto r = shop.restore(file);
    ASSERT_EQ(code_of(r), "ok") << message_of(r);
    EXPECT_EQ(shop.business(), "Shifa Pharmacy");
    auto db = shop.state().lock_db();
    EXPECT_EQ(*get_setting(*db, "device.id"), "device-test");
    for (auto [key, live] : {std::pair{"cloud.device_token", "live-token"}, std::pair{"cloud.email", "owner@example.com"},
                             std::pair{"cloud.business_name", "Shifa Cloud"}}) {
      SCOPED_TRACE(key);
      if (c.connected) {
        EXPECT_EQ(get_setting(*db, key), std::optional<std::string>(live));
      } else {
        EXPECT_EQ(get_setting(*db, key), std::nullopt);
      }
    }
    EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM sync_changes"), 1);
  }
}

// A copy carries no credential, so restoring it must not disconnect the
// computer it is restored on.
TEST(Restore, ACopyOfThisComputerKeepsItConnected) {
  for (bool is_protected : {false, true}) {
    SCOPED_TRACE(is_protected ? "protected" : "plain");
    RestoreShop shop;
    set_setting(*shop.state().lock_db(), "cloud.device_token", "live-token");
    fs::path file;
    if (is_protected) {
      file = shop.dir.path() / "usb" / "shop.tillanebackup";
      fs::create_directories(file.parent_path());
      Reply r = shop.call("backup_export", Json{{"path", file.string()}, {"password", kPassword}});
      ASSERT_EQ(code_of(r), "ok") << message_of(r);
    } else {
      Reply r = shop.call("backup_now");
      ASSERT_EQ(code_of(r), "ok") << message_of(r);
      file = r.value["path"].get<std::string>();
    }
    auto r = shop.restore(file, ShopFixture::kOwnerPin,
                          is_protected ? std::optional<std::string>(kPassword) : std::nullopt);
    ASSERT_EQ(code_of(r), "ok") << message_of(r);
    EXPECT_EQ(shop.business(), "Live Name");
    EXPECT_EQ(get_setting(*shop.state().lock_db(), "cloud.device_token"), std::optional<std::string>("live-token"));
  }
}

TEST(Restore, OnlyTheOwnerWithTheRightPin) {
  RestoreShop shop;
  shop.set_session_none();
  EXPECT_EQ(code_of(shop.restore(shop.candidate)), "no_session");

  // A manager whose role allows everything is still not the owner.
  std::string manager = new_id();
  {
    auto db = shop.state().lock_db();
    auto rid = *db->opt_text("SELECT id FROM roles WHERE name = 'Manager'");
    db->run("UPDATE roles SET permissions = (SELECT permissions FROM roles WHERE name = 'Owner') WHERE id = ?1", rid);
    db->run("INSERT INTO users(id, name, role_id, pin_hash, active, created_at, updated_at) "
            "VALUES (?1, 'Mina', ?2, ?3, 1, ?4, ?4)",
            manager, rid, cached_pin_hash(ShopFixture::kOwnerPin), now_rfc3339());
  }
  for (const std::string& user : {manager, shop.cashier_id}) {
    shop.sign_in(user);
    EXPECT_EQ(message_of(shop.restore(shop.candidate)), "Only the owner can restore a backup.");
  }

  shop.sign_in(shop.owner_id);
  auto r = shop.restore(shop.candidate, "9999");
  EXPECT_EQ(code_of(r), "invalid");
  EXPECT_EQ(message_of(r), "Wrong PIN.");
  EXPECT_EQ(shop.business(), "Live Name");
  EXPECT_TRUE(shop.signed_in());
  // Wrong PINs count towards the lock-out.
  for (uint32_t i = 1; i < kMaxWrongPins; ++i) shop.restore(shop.candidate, "9999");
  EXPECT_TRUE(message_of(shop.restore(shop.candidate)).starts_with("Too many wrong PINs."));
  EXPECT_EQ(shop.business(), "Live Name");
}

TEST(Restore, FilesThatAreNotBackupsAreRefusedBeforeTheSafetyCopy) {
  RestoreShop shop;
  fs::path other = shop.dir.path() / "other.db";
  {
    db::Db d = db::Db::open(other);
    d.exec("CREATE TABLE invoices(id); INSERT INTO invoices VALUES (1);");
  }
  write_file(shop.dir.path() / "empty.db", "");
  write_file(shop.dir.path() / "short.db", "TLNE");
  write_file(shop.dir.path() / "notes.txt", "just some text that is not a database at all");
  fs::path newer = shop.variant("newer.db", "PRAGMA user_version = 99;");
  // Another program's database that happens to have a sales table.
  fs::path foreign = shop.dir.path() / "foreign.db";
  {
    db::Db d = db::Db::open(foreign);
    d.exec("CREATE TABLE sales(id INTEGER PRIMARY KEY, total REAL); INSERT INTO sales VALUES (1, 9.5);"
           "PRAGMA user_version = 3;");
  }
  fs::path fifo = shop.dir.path() / "pipe.db";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(shop.dir.path() / "folder.db");
  const char* kNotAFile = "That is not a file Tillane can read. Choose a Tillane backup file.";
  struct Case {
    fs::path path;
    const char* message;
  } cases[] = {
      {foreign, "That file is damaged or is not a Tillane backup."},
      {shop.data_dir / "tillane.db", "That file holds the shop's live data, not a backup. Choose a backup file."},
      {fifo, kNotAFile},
      {shop.dir.path() / "folder.db", kNotAFile},
      {"/dev/null", kNotAFile},
      {shop.dir.path() / "missing.db", "That file is not a Tillane backup."},
      {shop.dir.path() / "empty.db", "That file is damaged or is not a Tillane backup."},
      {shop.dir.path() / "short.db", "That file is damaged or is not a Tillane backup."},
      {shop.dir.path() / "notes.txt", "That file is damaged or is not a Tillane backup."},
      {other, "That file is damaged or is not a Tillane backup."},
      {newer, "This backup comes from a newer version of Tillane. Update Tillane first."},
  };
  for (const auto& c : cases) {
    Reply r;
    ASSERT_TRUE(returns_promptly([&] { r = shop.restore(c.path); })) << c.path;
    EXPECT_EQ(code_of(r), "invalid") << c.path;
    EXPECT_EQ(message_of(r), c.message) << c.path;
  }
  EXPECT_EQ(shop.safety_copies(), 0u);
  EXPECT_EQ(shop.business(), "Live Name");
  EXPECT_TRUE(shop.signed_in());
}

TEST(Restore, AnOlderCopyIsBroughtUpToDate) {
  RestoreShop shop;
  fs::path old = shop.dir.path() / "old.db";
  {
    db::Db d = db::Db::open(old);
    db::run_migrations_to(d, 3);
    d.exec("INSERT INTO settings(key, value) VALUES ('business.name', 'Old Shop')");
  }
  auto r = shop.restore(old);
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  EXPECT_EQ(shop.business(), "Old Shop");
  EXPECT_EQ(db::user_version(*shop.state().lock_db()), db::kSchemaVersion);
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sync_changes"), 1);
}

// Each step that fails after the checks leaves the live data as it was.
TEST(Restore, AFailureAtAnyStepLeavesTheDatabaseAsItWas) {
  struct Case {
    const char* name;
    const char* candidate_sql;  // changes made to the candidate (empty: none)
    bool block_backup_dir;      // the safety copy cannot be written
    bool hold_write_lock;       // another connection holds the live write lock
    const char* code;
  } cases[] = {
      {"safety copy", "", true, false, "io"},
      // Stamped one script back, so the last script meets its own columns.
      {"migrations", "PRAGMA user_version = 6;", false, false, "db"},
      {"queue reset",
       "CREATE TRIGGER keep_queue BEFORE DELETE ON sync_changes BEGIN SELECT RAISE(ABORT, 'kept'); END;", false,
       false, "db"},
      {"audit entry",
       "CREATE TRIGGER no_audit BEFORE INSERT ON audit_log WHEN NEW.action = 'restore' "
       "BEGIN SELECT RAISE(ABORT, 'no audit'); END;",
       false, false, "db"},
      {"online copy", "", false, true, "db"},
  };
  for (const auto& c : cases) {
    RestoreShop shop;
    fs::path cand = *c.candidate_sql ? shop.variant("changed.db", c.candidate_sql) : shop.candidate;
    if (c.block_backup_dir) {
      write_file(shop.dir.path() / "plain", "x");
      set_setting(*shop.state().lock_db(), "backup.dir", (shop.dir.path() / "plain" / "sub").string());
    }
    const int64_t audits = shop.count("SELECT COUNT(*) FROM audit_log");
    const int64_t queued = shop.count("SELECT COUNT(*) FROM sync_changes");
    std::optional<db::Db> other;
    if (c.hold_write_lock) {
      shop.state().lock_db()->exec("PRAGMA busy_timeout = 20;");
      other = db::Db::open(shop.data_dir / "tillane.db");
      other->exec("BEGIN IMMEDIATE;");
    }
    auto r = shop.restore(cand);
    if (other) other->exec("ROLLBACK;");
    EXPECT_EQ(code_of(r), c.code) << c.name << ": " << message_of(r);
    EXPECT_EQ(shop.business(), "Live Name") << c.name;
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log"), audits) << c.name;
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sync_changes"), queued) << c.name;
    EXPECT_EQ(db::user_version(*shop.state().lock_db()), db::kSchemaVersion) << c.name;
    EXPECT_EQ(shop.state().lock_db()->opt_text("PRAGMA quick_check"), "ok") << c.name;
    EXPECT_TRUE(shop.signed_in()) << c.name;
    EXPECT_FALSE(fs::exists(shop.data_dir / "tmp")) << c.name;
  }
}

TEST(Restore, TheOldestCopyInAFullFolderCanBeRestored) {
  RestoreShop shop;
  fs::path folder = shop.data_dir / "backups";
  fs::create_directories(folder);
  fs::path oldest = folder / "tillane-20200101-000000-manual.db";
  fs::copy_file(shop.candidate, oldest);
  fs::last_write_time(oldest, fs::file_time_type::clock::now() - std::chrono::hours(1000));
  for (int i = 1; i < 30; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "tillane-20200101-%06d-auto.db", i);
    touch_file(folder / name, std::chrono::hours(900 - i));
  }
  auto r = shop.restore(oldest);
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  EXPECT_EQ(shop.business(), "Shifa Pharmacy");
  EXPECT_FALSE(fs::exists(oldest));  // pruned by the safety copy, after it was read
}

// A chosen copy is only read: nothing appears beside it (so a write-protected
// stick works), whether it is a copy in rollback-journal mode or one an older
// version left in WAL mode.
TEST(Restore, AChosenCopyIsOnlyReadAndNothingAppearsBesideIt) {
  RestoreShop shop;
  fs::path stick = shop.dir.path() / "stick";
  fs::create_directories(stick);
  fs::copy_file(shop.candidate, stick / "copy.db");
  fs::copy_file(shop.candidate, stick / "wal.db");
  {
    sqlite3* d = nullptr;
    ASSERT_EQ(sqlite3_open((stick / "wal.db").c_str(), &d), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(d, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(d);
  }
  auto listing = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(stick)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> before = {"copy.db", "wal.db"};
  ASSERT_EQ(listing(), before);
  const bool root = ::geteuid() == 0;  // root writes through any mode; then the listing is the test
  if (!root) {
    fs::permissions(stick / "copy.db", fs::perms::owner_read, fs::perm_options::replace);
    fs::permissions(stick / "wal.db", fs::perms::owner_read, fs::perm_options::replace);
    fs::permissions(stick, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  }
  AtScopeEnd writable([&] { fs::permissions(stick, fs::perms::owner_all, fs::perm_options::replace); });
  for (const char* name : {"copy.db", "wal.db"}) {
    const std::string bytes = read_file(stick / name);
    set_setting(*shop.state().lock_db(), "business.name", "Live Name");
    shop.sign_in(shop.owner_id);
    auto r = shop.restore(stick / name);
    ASSERT_EQ(code_of(r), "ok") << name << ": " << message_of(r);
    EXPECT_EQ(shop.business(), "Shifa Pharmacy") << name;
    EXPECT_EQ(listing(), before) << name;
    EXPECT_EQ(read_file(stick / name), bytes) << name;
  }
}

void sign_in_owner(AppState& state) {
  Session s;
  {
    auto db = state.lock_db();
    s = load_session(*db, owner_of(*db));
  }
  set_session(state, s);
}

// Files copied off a running program: the database and its -wal beside it.
// What only the -wal holds is restored too, and the chosen files stay as they were.
TEST(Restore, ACopyWithItsWalBesideItKeepsWhatTheWalHolds) {
  RestoreShop shop;
  fs::path running = shop.dir.path() / "running.db";
  fs::copy_file(shop.candidate, running);
  sqlite3* d = nullptr;
  ASSERT_EQ(sqlite3_open(running.c_str(), &d), SQLITE_OK);
  AtScopeEnd close_it([&] { sqlite3_close(d); });
  ASSERT_EQ(sqlite3_exec(d,
                         "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                         "UPDATE settings SET value = 'Only In The Wal' WHERE key = 'business.name';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  fs::path stick = shop.dir.path() / "stick";
  fs::create_directories(stick);
  fs::copy_file(running, stick / "copy.db");
  fs::copy_file(running.string() + "-wal", stick / "copy.db-wal");
  ASSERT_GT(fs::file_size(stick / "copy.db-wal"), 0u);
  const std::string main_bytes = read_file(stick / "copy.db"), wal_bytes = read_file(stick / "copy.db-wal");
  auto r = shop.restore(stick / "copy.db");
  ASSERT_EQ(code_of(r), "ok") << message_of(r);
  EXPECT_EQ(shop.business(), "Only In The Wal");
  EXPECT_EQ(read_file(stick / "copy.db"), main_bytes);
  EXPECT_EQ(read_file(stick / "copy.db-wal"), wal_bytes);
  std::vector<std::string> listing;
  for (const auto& e : fs::directory_iterator(stick)) listing.push_back(e.path().filename().string());
  std::sort(listing.begin(), listing.end());
  EXPECT_EQ(listing, (std::vector<std::string>{"copy.db", "copy.db-wal"}));
  EXPECT_FALSE(fs::exists(shop.data_dir / "tmp"));
}

// The same from a folder that really is read-only: a read-only bind mount in a
// mount namespace of a child (skipped where the system allows none).
TEST(Restore, ACopyOnAReadOnlyMountIsRestored) {
  RestoreShop shop;
  fs::path stick = shop.dir.path() / "stick";
  fs::create_directories(stick);
  fs::copy_file(shop.candidate, stick / "copy.db");
  fs::copy_file(shop.candidate, stick / "wal.db");
  {
    sqlite3* d = nullptr;
    ASSERT_EQ(sqlite3_open((stick / "wal.db").c_str(), &d), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(d, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(d);
  }
  for (const char* name : {"copy.db", "wal.db"}) {
    set_setting(*shop.state().lock_db(), "business.name", "Live Name");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(stick.c_str(), stick.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, stick.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        _exit(77);
      }
      // Really read-only: not even root can make a file there.
      if (::open((stick / "probe").c_str(), O_WRONLY | O_CREAT, 0600) >= 0 || errno != EROFS) _exit(78);
      try {
        auto state = open_file_state(shop.data_dir);
        sign_in_owner(*state);
        restore_from_file(*state, (stick / name).string(), ShopFixture::kOwnerPin, std::nullopt);
      } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        _exit(2);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << name;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    ASSERT_EQ(WEXITSTATUS(status), 0) << name << " was not restored from the read-only folder";
    EXPECT_EQ(shop.business(), "Shifa Pharmacy") << name;
  }
}

TEST(Restore, AKilledRestoreLeavesWorkingDataAndNoPartialFile) {
  TempDir t;
  fs::path data = t.path() / "data";
  const PaddedShop live{"Live Name", 1200}, first{"First Copy", 1500}, second{"Second Copy", 1800};
  write_padded_shops({{live, data / "tillane.db"},
                      {first, t.path() / "chosen" / "first.db"},
                      {second, t.path() / "chosen" / "second.db"}});
  // Whose whole data a database holds: its name and its row count must agree.
  auto holds_one_shop = [&](db::Db& d) {
    std::pair<std::string, int64_t> found{get_setting(d, "business.name").value_or(""),
                                          d.one_i64("SELECT COUNT(*) FROM pad")};
    for (const PaddedShop& p : {live, first, second}) {
      if (found == std::pair<std::string, int64_t>{p.business, p.pad_rows}) return true;
    }
    return false;
  };
  for (int delay_ms : {20, 120, 700, 2500}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child opens its own connection; nothing of the parent's is used.
      try {
        auto state = open_file_state(data);
        for (int i = 0;; ++i) {
          sign_in_owner(*state);
          fs::path from = t.path() / "chosen" / (i % 2 ? "second.db" : "first.db");
          restore_from_file(*state, from.string(), ShopFixture::kOwnerPin, std::nullopt);
        }
      } catch (...) {
      }
      _exit(2);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the restoring child stopped by itself after " << delay_ms << " ms";

    db::Db fresh = db::Db::open(data / "tillane.db");
    EXPECT_EQ(fresh.opt_text("PRAGMA quick_check"), "ok") << delay_ms;
    EXPECT_TRUE(holds_one_shop(fresh)) << delay_ms << " ms: " << *get_setting(fresh, "business.name");
  }
  // The longest run finished restores, each with its safety copy.
  auto copies = list_backup_files(data / "backups");
  ASSERT_FALSE(copies.empty());
  for (const auto& f : copies) {
    EXPECT_TRUE(f.name.ends_with("-before-restore.db")) << f.name;
    db::Db copy = db::Db::open(f.path);
    EXPECT_EQ(copy.opt_text("PRAGMA quick_check"), "ok") << f.name;
    EXPECT_TRUE(holds_one_shop(copy)) << f.name;
  }
  // Whatever else a killed run left carries a working name, never a final one.
  for (const auto& e : fs::directory_iterator(data / "backups")) {
    std::string name = e.path().filename().string();
    if (!name.ends_with(".db")) {
      EXPECT_NE(name.find(".db.part"), std::string::npos) << name;
    }
  }
  for (const auto& e : fs::directory_iterator(data)) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "tillane.db" || name == "tillane.db-wal" || name == "tillane.db-shm" || name == "backups" ||
                name == "tmp")
        << name;
  }

  // The program started afresh restores again, over whatever the last run left.
  auto state = open_file_state(data);
  sign_in_owner(*state);
  restore_from_file(*state, (t.path() / "chosen" / "second.db").string(), ShopFixture::kOwnerPin, std::nullopt);
  EXPECT_FALSE(fs::exists(data / "tmp"));
  auto db = state->lock_db();
  EXPECT_EQ(db->opt_text("PRAGMA quick_check"), "ok");
  EXPECT_EQ(*get_setting(*db, "business.name"), "Second Copy");
  set_setting(*db, "business.name", "After");
  EXPECT_EQ(*get_setting(*db, "business.name"), "After");
}

}  // namespace
}  // namespace tillane::testing
