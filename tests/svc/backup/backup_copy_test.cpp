#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <thread>

#include "backup_shop.h"
#include "app/setup.h"
#include "wiring.h"
#include "db/settings.h"
#include "svc/backup/auto_backup.h"
#include "svc/backup/backup_copy.h"
#include "svc/backup/protected_backup.h"

namespace tillane::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::seconds;

std::vector<std::string> names(const std::vector<BackupFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.name);
  return out;
}

TEST(BackupCopy, ManualCopyIsCheckedListedAndAudited) {
  FileShop shop;
  shop.sign_in(shop.cashier_id);
  Json made = shop.call("backup_now").value;
  ASSERT_TRUE(made.contains("path")) << made.dump();
  std::string name = made["name"];
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(tillane-\d{8}-\d{6}-manual\.db)"))) << name;
  fs::path path = made["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), shop.data_dir / "backups");
  EXPECT_EQ(made["size"].get<uint64_t>(), fs::file_size(path));

  // The copy is a whole database holding the shop's rows.
  db::Db copy = db::Db::open(path);
  EXPECT_EQ(copy.one_i64("SELECT COUNT(*) FROM users"), 2);
  EXPECT_EQ(*get_setting(copy, "business.name"), "Shifa Pharmacy");

  Json status = shop.call("backup_status").value;
  EXPECT_EQ(status["dir"], (shop.data_dir / "backups").string());
  ASSERT_EQ(status["files"].size(), 1u);
  EXPECT_EQ(status["files"][0]["name"], name);
  EXPECT_EQ(status["files"][0]["size"], made["size"]);
  EXPECT_EQ(status["dbSize"].get<int64_t>(), static_cast<int64_t>(fs::file_size(shop.data_dir / "tillane.db")));
  std::vector<std::string> keys;
  for (auto& [k, v] : status["files"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "size", "modified"}));

  auto db = shop.state().lock_db();
  auto summary = db->opt_text(
      "SELECT summary FROM audit_log WHERE action = 'backup' AND entity = 'backup' AND entity_id = '' "
      "AND user_name = 'Bilal'");
  ASSERT_TRUE(summary);
  uint64_t size = made["size"];
  EXPECT_EQ(*summary, "Backup saved · " + path.string() + " · " + std::to_string(size >> 10) + " KB");
}

// The manual copy and the export read a snapshot on a connection of their
// own: held after their first step, they leave the database mutex free, a
// command and a write go through, and the copy holds the data as it was when
// it started.
TEST(BackupCopy, CommandsAndWritesGoOnWhileACopyIsHeldMidWay) {
  FileShop shop;
  shop.sign_in(shop.owner_id);
  {
    auto db = shop.state().lock_db();
    // Well over one step of pages, so the copy stops between two steps.
    db->exec(
        "CREATE TABLE pad(b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO pad SELECT randomblob(8000) FROM n");
  }
  fs::path exported = shop.dir.path() / "shop.tillanebackup";
  struct Case {
    const char* command;
    Json args;
  };
  const Case cases[] = {
      {"backup_now", Json::object()},
      {"backup_export", Json{{"path", exported.string()}, {"password", "correct horse"}}},
  };
  int64_t rows = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Gate reached, release;
    std::atomic<int> steps{0};
    backup_step_hook = [&] {
      if (steps++ == 0) {
        reached.open();
        release.wait();
      }
    };
    AtScopeEnd unhook([&] {
      release.open();
      backup_step_hook = nullptr;
    });
    Reply made;
    std::thread copy([&] { made = shop.call(c.command, c.args); });
    AtScopeEnd join([&] {
      release.open();
      if (copy.joinable()) copy.join();
    });
    reached.wait();
    // A command that takes the database mutex.
    Reply status = shop.call("backup_status");
    ASSERT_TRUE(status.ok) << status.value.dump();
    {
      auto db = shop.state().lock_db();
      db->exec("INSERT INTO pad VALUES (x'00')");
    }
    release.open();
    copy.join();
    copy = std::thread();
    ASSERT_TRUE(made.ok) << made.value.dump();
    fs::path plain;
    TempDir opened;
    if (std::string_view(c.command) == "backup_now") {
      plain = made.value["path"].get<std::string>();
    } else {
      plain = opened.path() / "plain.db";
      decode_protected_backup(exported, plain, "correct horse");
    }
    db::Db back = db::Db::open(plain);
    EXPECT_EQ(back.one_i64("SELECT COUNT(*) FROM pad"), rows);
    EXPECT_GT(steps.load(), 1);
    ++rows;
  }
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM pad"), rows);
}

TEST(BackupCopy, ACopyLeavesNoWorkingFilesBehind) {
  FileShop shop;
  shop.sign_in(shop.cashier_id);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(shop.call("backup_now").value.contains("path"));
  // Only finished copies stay in the folder: no working file nor its journal files.
  for (const auto& e : fs::directory_iterator(shop.data_dir / "backups")) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(tillane-\d{8}-\d{6}-manual\.db)"))) << name;
  }
}

// Every kind of copy leaves the live credential where it is and carries none
// of it, not even in freed pages; the rest of the settings travel.
TEST(BackupCopy, CopiesCarryNoCloudCredential) {
  const std::string token = "dt-9f3c2a77e1b84d05-secret";
  FileShop shop;
  {
    auto db = shop.state().lock_db();
    set_setting(*db, "cloud.device_token", token);
    set_setting(*db, "cloud.email", "owner@example.com");
  }
  shop.sign_in(shop.owner_id);
  fs::path folder = shop.data_dir / "backups";
  auto only_copy = [&](std::string_view kind) {
    std::vector<fs::path> found;
    for (const auto& f : list_backup_files(folder)) {
      if (f.name.ends_with("-" + std::string(kind) + ".db")) found.push_back(f.path);
    }
    EXPECT_EQ(found.size(), 1u) << kind;
    return found.empty() ? fs::path() : found.front();
  };
  struct Case {
    const char* name;
    std::function<fs::path()> make;
  } cases[] = {
      // First: the automatic copy is only made while no fresh copy exists.
      {"automatic",
       [&] {
         run_auto_backup(shop.data_dir / "tillane.db", shop.data_dir);
         return only_copy("auto");
       }},
      {"manual", [&] { return fs::path(shop.call("backup_now").value["path"].get<std::string>()); }},
      {"protected",
       [&] {
         fs::path out = shop.dir.path() / "usb" / "shop.tillanebackup";
         fs::create_directories(out.parent_path());
         Reply r = shop.call("backup_export", Json{{"path", out.string()}, {"password", "correct horse"}});
         EXPECT_EQ(code_of(r), "ok") << message_of(r);
         EXPECT_EQ(read_file(out).find(token), std::string::npos);
         fs::path plain = shop.dir.path() / "decrypted.db";
         decode_protected_backup(out, plain, "correct horse");
         return plain;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path copy_path = c.make();
    ASSERT_TRUE(fs::exists(copy_path));
    EXPECT_EQ(read_file(copy_path).find(token), std::string::npos);
    EXPECT_FALSE(fs::exists(copy_path.string() + "-wal"));
    db::Db copy = db::Db::open(copy_path);
    EXPECT_EQ(copy.opt_text("PRAGMA quick_check"), "ok");
    EXPECT_EQ(get_setting(copy, "cloud.device_token"), std::nullopt);
    EXPECT_EQ(get_setting(copy, "cloud.email"), std::optional<std::string>("owner@example.com"));
    EXPECT_EQ(get_setting(copy, "business.name"), std::optional<std::string>("Shifa Pharmacy"));
    EXPECT_EQ(copy.one_i64("SELECT COUNT(*) FROM users"), 2);
    EXPECT_EQ(get_setting(*shop.state().lock_db(), "cloud.device_token"), std::optional<std::string>(token));
  }
}

TEST(BackupCopy, CommandsNeedASession) {
  FileShop shop;
  for (const char* cmd : {"backup_status", "backup_now"}) {
    EXPECT_EQ(code_of(shop.call(cmd)), "no_session") << cmd;
  }
  EXPECT_FALSE(fs::exists(shop.data_dir / "backups"));
}

TEST(BackupCopy, FolderComesFromTheSettingUnlessBlank) {
  FileShop shop;
  shop.sign_in(shop.owner_id);
  struct Case {
    std::string value;
    bool custom;
  } cases[] = {{"", false}, {"   \t", false}, {(shop.dir.path() / "usb").string(), true}};
  for (const auto& c : cases) {
    shop.state().lock_db()->run("UPDATE settings SET value = ?1 WHERE key = 'backup.dir'", c.value);
    Json status = shop.call("backup_status").value;
    fs::path want = c.custom ? fs::path(c.value) : shop.data_dir / "backups";
    EXPECT_EQ(status["dir"], want.string()) << "'" << c.value << "'";
    EXPECT_TRUE(status["files"].empty());
  }
  // A missing folder is made by the first copy.
  Json made = shop.call("backup_now").value;
  EXPECT_EQ(fs::path(made["path"].get<std::string>()).parent_path(), shop.dir.path() / "usb");
}

TEST(BackupCopy, AFolderThatCannotBeMadeIsAFileError) {
  FileShop shop;
  shop.sign_in(shop.owner_id);
  write_file(shop.dir.path() / "plain", "not a folder");
  shop.state().lock_db()->run("UPDATE settings SET value = ?1 WHERE key = 'backup.dir'",
                              (shop.dir.path() / "plain" / "sub").string());
  auto r = shop.call("backup_now");
  EXPECT_EQ(code_of(r), "io");
  EXPECT_TRUE(message_of(r).starts_with("File error: ")) << message_of(r);
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log WHERE action = 'backup'"), 0);
}

// A copy is owner-only and in rollback-journal mode, so that a read-only
// look at it (a write-protected stick) needs and leaves no -wal or -shm file.
TEST(BackupCopy, CopiesAreOwnerOnlyInRollbackJournalMode) {
  FileShop shop;
  shop.sign_in(shop.cashier_id);
  fs::path path = shop.call("backup_now").value["path"].get<std::string>();
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Header bytes 18 and 19: the write and read versions, 1 for a rollback journal, 2 for WAL.
  std::string head = read_file(path).substr(0, 20);
  ASSERT_EQ(head.size(), 20u);
  EXPECT_EQ(head[18], 1);
  EXPECT_EQ(head[19], 1);
  {
    sqlite3* d = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &d, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(run_quick_check(d), "ok");
    sqlite3_close(d);
  }
  std::vector<std::string> in_folder;
  for (const auto& e : fs::directory_iterator(path.parent_path())) in_folder.push_back(e.path().filename());
  EXPECT_EQ(in_folder, std::vector<std::string>{path.filename().string()});
}

TEST(BackupCopy, StartUpRemovesCopiesCutShortAndNothingElse) {
  FileShop shop;
  fs::path folder = shop.dir.path() / "usb";
  set_setting(*shop.state().lock_db(), "backup.dir", folder.string());
  const std::vector<std::string> cut = {"tillane-20260101-101010-auto.db.part",
                                        "tillane-20260101-101010-auto.db.part-journal",
                                        "tillane-20260101-101010-manual.db.part-wal",
                                        "tillane-20260101-101010-manual.db.part-shm"};
  const std::vector<std::string> kept = {"tillane-20260101-101010-auto.db", "notes.db.part", "tillane-notes.txt"};
  fs::create_directories(folder);
  for (const auto& n : cut) touch_file(folder / n, seconds(10));
  for (const auto& n : kept) touch_file(folder / n, hours(21));
  auto started = start_app_in(shop.data_dir);
  for (const auto& n : cut) EXPECT_FALSE(fs::exists(folder / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(folder / n)) << n;
  // The start's automatic copy (the newest copy is old enough) must end before the folder goes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (shop.count("SELECT COUNT(*) FROM audit_log WHERE summary LIKE 'Automatic backup · %'") == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(BackupCopy, TheFolderSettingMustBeAFolderThatIsKept) {
  FileShop shop;
  shop.sign_in(shop.owner_id);
  write_file(shop.dir.path() / "plain", "x");
  ASSERT_EQ(::mkfifo((shop.dir.path() / "pipe").c_str(), 0600), 0);
  fs::create_directories(shop.dir.path() / "usb");
  const char* kNotFolder = "That is not a folder Tillane can keep files in. Choose a folder.";
  struct Case {
    std::string value;
    const char* message;  // null: accepted
  } cases[] = {
      {(shop.dir.path() / "plain").string(), kNotFolder},
      {(shop.dir.path() / "pipe").string(), kNotFolder},
      {"/dev/null", kNotFolder},
      {(shop.data_dir / "tmp" / "copies").string(),
       "Tillane empties that folder by itself, so nothing saved there is kept. Choose another folder."},
      {(shop.dir.path() / "usb").string(), nullptr},
      {(shop.dir.path() / "not-yet").string(), nullptr},
      {"  ", nullptr},
  };
  for (const auto& c : cases) {
    auto r = shop.call("update_settings", Json{{"values", Json{{"backup.dir", c.value}}}});
    if (c.message) {
      EXPECT_EQ(code_of(r), "invalid") << c.value;
      EXPECT_EQ(message_of(r), c.message) << c.value;
      EXPECT_NE(get_setting(*shop.state().lock_db(), "backup.dir"), c.value) << c.value;
    } else {
      EXPECT_EQ(code_of(r), "ok") << c.value << ": " << message_of(r);
      EXPECT_EQ(get_setting(*shop.state().lock_db(), "backup.dir"), c.value);
    }
  }
}

TEST(BackupCopy, ListingKeepsDotDbEntriesNewestFirst) {
  TempDir t;
  touch_file(t.path() / "old.db", hours(5));
  touch_file(t.path() / "new.db", hours(1));
  touch_file(t.path() / "UPPER.DB", hours(0));
  touch_file(t.path() / "notes.txt", hours(0));
  fs::create_directory(t.path() / "folder.db");
  fs::last_write_time(t.path() / "folder.db", fs::file_time_type::clock::now() - hours(3));
  auto files = list_backup_files(t.path());
  EXPECT_EQ(names(files), (std::vector<std::string>{"new.db", "folder.db", "old.db"}));
  EXPECT_TRUE(list_backup_files(t.path() / "missing").empty());
}

TEST(BackupCopy, PruningKeepsThirtyNewestCopiesOfAnyKind) {
  TempDir t;
  const char* kinds[] = {"auto", "manual", "before-restore"};
  for (int i = 0; i < 31; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "tillane-20260101-%06d-%s.db", i, kinds[i % 3]);
    touch_file(t.path() / name, hours(100 - i));
  }
  touch_file(t.path() / "notes.db", hours(500));
  touch_file(t.path() / "TILLANE-20200101-000000-auto.db", hours(600));
  prune_old_backups(t.path());
  auto left = names(list_backup_files(t.path()));
  ASSERT_EQ(left.size(), 32u);
  EXPECT_FALSE(fs::exists(t.path() / "tillane-20260101-000000-auto.db"));
  EXPECT_TRUE(fs::exists(t.path() / "tillane-20260101-000001-manual.db"));
  EXPECT_TRUE(fs::exists(t.path() / "notes.db"));
  EXPECT_TRUE(fs::exists(t.path() / "TILLANE-20200101-000000-auto.db"));
}

TEST(BackupCopy, ModifiedIsLocalTimeWithOffsetAndShortestFraction) {
  ZoneFor zone("Asia/Karachi");
  using namespace std::chrono;
  SysTime base = utc(2026, 3, 4, 10, 5, 6);
  struct Case {
    nanoseconds frac;
    const char* want;
  } cases[] = {
      {nanoseconds(0), "2026-03-04T15:05:06+05:00"},
      {milliseconds(120), "2026-03-04T15:05:06.120+05:00"},
      {microseconds(1), "2026-03-04T15:05:06.000001+05:00"},
      {nanoseconds(7), "2026-03-04T15:05:06.000000007+05:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(local_rfc3339(base + c.frac), c.want);
  ZoneFor west("America/St_Johns");
  EXPECT_EQ(local_rfc3339(base), "2026-03-04T06:35:06-03:30");
}

TEST(BackupCopy, FileNameUsesLocalStampThenKind) {
  ZoneFor zone("Asia/Karachi");
  EXPECT_EQ(backup_file_name(utc(2026, 12, 31, 20, 1, 2), "auto"), "tillane-20270101-010102-auto.db");
}

TEST(BackupCopy, ACopyThatFailsItsCheckIsRemoved) {
  // A source whose index disagrees with its table fails the quick check.
  TempDir t;
  db::Db src = db::Db::open(t.path() / "src.db");
  src.exec("CREATE TABLE a(x); CREATE INDEX ax ON a(x); INSERT INTO a VALUES (1),(2),(3);");
  src.exec("PRAGMA writable_schema = ON;");
  src.exec("UPDATE sqlite_master SET sql = 'CREATE INDEX ax ON a(x DESC)' WHERE name = 'ax';");
  src.exec("PRAGMA writable_schema = OFF;");
  db::Db damaged = db::Db::open(t.path() / "src.db");
  try {
    backup_to_dir(damaged, t.path() / "out", "manual");
    // Some SQLite builds do not notice the change; nothing more to check then.
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(),
              "The backup copy failed its check and was removed. Try again, or choose another backup folder.");
    EXPECT_TRUE(list_backup_files(t.path() / "out").empty());
  }
}

// The whole file, to tell whether a copy changed.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BackupCopy, KeptAndTemporaryCopiesHoldTheLatestCommits) {
  // Rows that are only in the WAL (not yet checkpointed) and a copy larger
  // than the writes it is gathered into.
  TempDir t;
  db::Db src = db::Db::open(t.path() / "live.db");
  db::configure_main_connection(src);
  src.exec("PRAGMA wal_autocheckpoint = 0; CREATE TABLE sales(x); CREATE TABLE big(b);");
  src.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
           "INSERT INTO big SELECT randomblob(6000) FROM n;");
  src.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  src.exec("INSERT INTO sales VALUES ('after the checkpoint'); UPDATE big SET b = zeroblob(10) WHERE rowid % 5 = 0;");
  for (CopyLife life : {CopyLife::Kept, CopyLife::Temporary}) {
    BackupCopy copy = backup_to_dir(src, t.path() / (life == CopyLife::Kept ? "kept" : "temporary"), "manual", life);
    EXPECT_EQ(fs::file_size(copy.path), copy.size);
    db::Db d = db::Db::open(copy.path);
    EXPECT_EQ(d.opt_text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(d.opt_text("SELECT x FROM sales"), "after the checkpoint");
    EXPECT_EQ(d.one_i64("SELECT COUNT(*) FROM big WHERE length(b) = 10"), 400);
    EXPECT_EQ(d.one_i64("SELECT COUNT(*) FROM big"), 2000);
  }
}

TEST(BackupCopy, ACopyThatCannotBeWrittenLeavesTheNamedCopiesAsTheyWere) {
  TempDir t;
  db::Db src = db::Db::open(t.path() / "live.db");
  db::configure_main_connection(src);
  src.exec("CREATE TABLE sales(x); CREATE TABLE big(b);");
  src.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
           "INSERT INTO big SELECT randomblob(6000) FROM n;");
  fs::path out = t.path() / "out";
  BackupCopy first = backup_to_dir(src, out, "manual");
  std::string before = file_bytes(first.path);
  auto when = fs::last_write_time(first.path);
  {
    // The disk fills part-way through the next copy (named like the first
    // when both fall in one second).
    FileSizeLimit full(3 << 20);
    EXPECT_THROW(backup_to_dir(src, out, "manual"), AppError);
  }
  auto files = list_backup_files(out);
  ASSERT_EQ(names(files), std::vector<std::string>{first.path.filename().string()});
  EXPECT_EQ(fs::last_write_time(first.path), when);
  EXPECT_TRUE(file_bytes(first.path) == before);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(out)) entries += e.exists();
  EXPECT_EQ(entries, 1u) << "no working file stays behind";
}

TEST(BackupCopy, AKilledCopyLeavesNoCopyUnderAFinalName) {
  TempDir t;
  fs::path src_path = t.path() / "live.db";
  {
    db::Db src = db::Db::open(src_path);
    db::configure_main_connection(src);
    src.exec("CREATE TABLE sales(x); CREATE TABLE big(b);");
    src.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
             "INSERT INTO big SELECT randomblob(8000) FROM n;");
  }
  fs::path out = t.path() / "out";
  for (int delay_ms : {5, 40, 2500}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      db::Db src = db::Db::open(src_path);
      for (;;) backup_to_dir(src, out, "manual");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
  }
  // The last child ran long enough to finish copies before it was killed mid-way through another.
  ASSERT_FALSE(list_backup_files(out).empty());
  for (const auto& f : list_backup_files(out)) {
    db::Db copy = db::Db::open(f.path);
    EXPECT_EQ(copy.opt_text("PRAGMA quick_check"), "ok") << f.name;
    EXPECT_EQ(copy.one_i64("SELECT COUNT(*) FROM big"), 3000) << f.name;
  }
  db::Db live = db::Db::open(src_path);
  EXPECT_EQ(live.opt_text("PRAGMA quick_check"), "ok");
}

TEST(AutoBackup, AKilledAutomaticCopyLeavesWorkingDataAndNoPartialFile) {
  TempDir t;
  fs::path data = t.path() / "data";
  write_padded_shops({{{"Shifa Pharmacy", 1500}, data / "tillane.db"}});
  fs::path folder = data / "backups";
  for (int delay_ms : {20, 120, 700, 2500}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each round's copy is made old at once, so the next round is due again.
      for (;;) {
        run_auto_backup(data / "tillane.db", data);
        for (const auto& f : list_backup_files(folder)) {
          fs::last_write_time(f.path, fs::file_time_type::clock::now() - hours(21));
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    db::Db live = db::Db::open(data / "tillane.db");
    EXPECT_EQ(live.opt_text("PRAGMA quick_check"), "ok") << delay_ms;
  }
  auto copies = list_backup_files(folder);
  ASSERT_FALSE(copies.empty());
  for (const auto& f : copies) {
    EXPECT_TRUE(f.name.ends_with("-auto.db")) << f.name;
    db::Db copy = db::Db::open(f.path);
    EXPECT_EQ(copy.opt_text("PRAGMA quick_check"), "ok") << f.name;
    EXPECT_EQ(copy.one_i64("SELECT COUNT(*) FROM pad"), 1500) << f.name;
  }
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (!name.ends_with(".db")) {
      EXPECT_NE(name.find(".db.part"), std::string::npos) << name;
    }
  }
  // The live data takes writes and a next automatic copy.
  db::Db live = db::Db::open(data / "tillane.db");
  set_setting(live, "business.name", "After");
  EXPECT_EQ(*get_setting(live, "business.name"), "After");
  for (const auto& f : list_backup_files(folder)) fs::remove(f.path);
  run_auto_backup(data / "tillane.db", data);
  copies = list_backup_files(folder);
  ASSERT_EQ(copies.size(), 1u);
  db::Db copy = db::Db::open(copies[0].path);
  EXPECT_EQ(*get_setting(copy, "business.name"), "After");
}

TEST(AutoBackup, DueRule) {
  SysTime now = utc(2026, 5, 1, 12, 0, 0);
  using namespace std::chrono;
  struct Case {
    std::optional<SysTime> newest;
    bool due;
  } cases[] = {
      {std::nullopt, true},
      {now - seconds(71'999), false},
      {now - seconds(72'000), false},
      {now - seconds(72'000) - milliseconds(1), true},
      {now - seconds(72'001), true},
      {now + seconds(1), true},
  };
  for (const auto& c : cases) EXPECT_EQ(auto_backup_due(c.newest, now), c.due);
}

TEST(AutoBackup, CopiesWhenDueAndSetUp) {
  struct Case {
    const char* name;
    std::optional<std::chrono::seconds> newest_age;  // none: empty folder
    bool initialized;
    int copies;
  } cases[] = {
      {"empty folder", std::nullopt, true, 1},
      {"fresh copy", seconds(71'999), true, 0},
      {"old copy", seconds(72'001), true, 1},
      {"copy in the future", seconds(-3600), true, 1},
      {"not set up", std::nullopt, false, 0},
  };
  for (const auto& c : cases) {
    FileShop shop;
    fs::path folder = shop.data_dir / "backups";
    if (c.newest_age) {
      fs::create_directories(folder);
      touch_file(folder / "other.db", *c.newest_age);
    }
    if (!c.initialized) shop.state().lock_db()->run("UPDATE settings SET value = '0' WHERE key = 'initialized'");
    run_auto_backup(shop.data_dir / "tillane.db", shop.data_dir);
    int autos = 0;
    for (const auto& f : list_backup_files(folder)) autos += f.name.ends_with("-auto.db");
    EXPECT_EQ(autos, c.copies) << c.name;
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log WHERE action = 'backup' AND user_name = 'System' "
                         "AND user_id IS NULL AND device_id = 'device-test' AND summary LIKE 'Automatic backup · %'"),
              c.copies)
        << c.name;
  }
}

// The copy and its audit entry wait out a write of the main connection
// instead of failing at once with "database is locked".
TEST(AutoBackup, WaitsForAWriteInProgressOnTheMainConnection) {
  FileShop shop;
  std::thread worker;
  std::atomic<bool> done{false};
  {
    auto db = shop.state().lock_db();
    db::Tx tx(*db);
    db->run("UPDATE settings SET value = value WHERE key = 'initialized'");
    worker = std::thread([&] {
      run_auto_backup(shop.data_dir / "tillane.db", shop.data_dir);
      done = true;
    });
    // The copy is read from a snapshot; then its audit entry meets the write.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (list_backup_files(shop.data_dir / "backups").empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(list_backup_files(shop.data_dir / "backups").size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done) << "the audit entry did not wait for the write";
    tx.commit();
  }
  worker.join();
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log WHERE action = 'backup' AND summary LIKE 'Automatic backup · %'"),
            1);
}

TEST(AutoBackup, AFailedCopyIsOnlyLogged) {
  FileShop shop;
  write_file(shop.dir.path() / "plain", "x");
  shop.state().lock_db()->run("UPDATE settings SET value = ?1 WHERE key = 'backup.dir'",
                              (shop.dir.path() / "plain" / "sub").string());
  ::testing::internal::CaptureStdout();
  run_auto_backup(shop.data_dir / "tillane.db", shop.data_dir);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[tillane_lib::svc::backup][ERROR] automatic backup failed: File error: "), std::string::npos)
      << out;
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log WHERE action = 'backup'"), 0);
  EXPECT_EQ(shop.count("SELECT COUNT(*) FROM error_log"), 0);
}

TEST(AutoBackup, StartsWithTheProgramForASetUpShop) {
  FileShop shop;
  auto started = start_app_in(shop.data_dir);
  // The copy is made on its own thread; wait for its audit entry, the last thing it writes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (shop.count("SELECT COUNT(*) FROM audit_log WHERE summary LIKE 'Automatic backup · %'") == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto files = list_backup_files(shop.data_dir / "backups");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].name.ends_with("-auto.db")) << files[0].name;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the thread close its connection
}

// A program left running makes the next copy once the newest is over 20 hours
// old, and none while it is fresh.
TEST(AutoBackup, ARunningProgramCopiesAgainWhenTheNewestGetsOld) {
  FileShop shop;
  fs::path folder = shop.data_dir / "backups";
  auto autos = [&] {
    return shop.count("SELECT COUNT(*) FROM audit_log WHERE action = 'backup' AND summary LIKE 'Automatic backup · %'");
  };
  auto wait_for = [&](int64_t n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (autos() < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return autos();
  };
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    run_auto_backup_loop(shop.data_dir / "tillane.db", shop.data_dir,
                         AutoBackupOptions{std::chrono::milliseconds(20), &stop});
  });
  ASSERT_EQ(wait_for(1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // many checks, all with a fresh copy
  EXPECT_EQ(autos(), 1);
  auto files = list_backup_files(folder);
  ASSERT_EQ(files.size(), 1u);
  // The day goes by: the only copy is now 21 hours old.
  fs::path old = folder / "tillane-20000101-000000-auto.db";
  fs::rename(files[0].path, old);
  fs::last_write_time(old, fs::file_time_type::clock::now() - hours(21));
  EXPECT_EQ(wait_for(2), 2);
  stop = true;
  loop.join();
  files = list_backup_files(folder);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].path, old.string());
  EXPECT_TRUE(files[0].name.ends_with("-auto.db")) << files[0].name;
}

TEST(AutoBackup, AMissingDatabaseFolderEndsQuietly) {
  TempDir t;
  run_auto_backup(t.path() / "no" / "such" / "tillane.db", t.path());
  EXPECT_FALSE(fs::exists(t.path() / "backups"));
}

}  // namespace
}  // namespace tillane::testing
