#include "app/setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "db/migrations.h"
#include "db/settings.h"
#include "support/fixture.h"
#include "wiring.h"

namespace tillane {

namespace {
namespace fs = std::filesystem;

using testing::read_file;
using testing::write_file;

// Sets (or with nullptr unsets) environment variables for one test.
class EnvFor {
 public:
  EnvFor& set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
    return *this;
  }
  ~EnvFor() {
    for (auto& [name, v] : saved_)
      if (v)
        setenv(name.c_str(), v->c_str(), 1);
      else
        unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::string setup_failure(const fs::path& dir) {
  try {
    setup_app_in(dir);
  } catch (const SetupError& e) {
    return e.what();
  }
  return "<no failure>";
}

struct Facts {
  int64_t version;
  std::optional<std::string> device_id;
  std::vector<std::string> errors;  // "source|message|detail"
};
Facts facts(const fs::path& db_path) {
  auto db = db::Db::open(db_path);
  Facts f{db::user_version(db), get_setting(db, "device.id"), {}};
  auto st = db.prepare("SELECT source, message, coalesce(detail, '<null>') FROM error_log ORDER BY rowid");
  while (st.step()) f.errors.push_back(st.text(0) + "|" + st.text(1) + "|" + st.text(2));
  return f;
}
}  // namespace

TEST(SetupApp, FirstStartCreatesTheFolderTheDatabaseAndTheDeviceId) {
  testing::TempDir tmp;
  fs::path dir = tmp.path() / "nested" / "data" / "folder";
  std::string device;
  {
    auto state = setup_app_in(dir);
    EXPECT_EQ(state->data_dir, dir);
    EXPECT_EQ(state->db_path, dir / "tillane.db");
    ASSERT_EQ(state->device_id.size(), 36u);
    EXPECT_EQ(state->device_id[14], '7');
    EXPECT_FALSE(state->sync_wake->flag);
    EXPECT_FALSE(state->session_copy());
    auto db = state->lock_db();
    EXPECT_EQ(db->one_i64("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(db->opt_text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db->one_i64("PRAGMA busy_timeout"), 5000);
    device = state->device_id;
  }
  Facts f = facts(dir / "tillane.db");
  EXPECT_EQ(f.version, 7);
  EXPECT_EQ(f.device_id, device);
  EXPECT_TRUE(f.errors.empty());
  EXPECT_FALSE(fs::exists(dir / "crash.txt"));
}

TEST(SetupApp, LaterStartsKeepTheDeviceId) {
  testing::TempDir tmp;
  std::string first = setup_app_in(tmp.path())->device_id;
  std::string second = setup_app_in(tmp.path())->device_id;
  EXPECT_EQ(first, second);
  EXPECT_EQ(facts(tmp.path() / "tillane.db").device_id, first);
}

TEST(SetupApp, AStartClearsWhatAKilledCommandLeftInTheTemporaryFolder) {
  testing::TempDir tmp;
  start_app_in(tmp.path());
  fs::create_directories(tmp.path() / "tmp");
  std::ofstream(tmp.path() / "tmp" / "restore.db") << "plain copy";
  start_app_in(tmp.path());
  EXPECT_FALSE(fs::exists(tmp.path() / "tmp"));
  EXPECT_TRUE(fs::exists(tmp.path() / "tillane.db"));
}

TEST(SetupApp, UnopenableDatabaseLeavesACrashLineRecordedAtTheNextGoodStart) {
  testing::TempDir tmp;
  fs::create_directory(tmp.path() / "tillane.db");  // a folder where the file should be
  std::string why = setup_failure(tmp.path());
  EXPECT_EQ(why, "unable to open database file");
  std::string line = read_file(tmp.path() / "crash.txt");
  ASSERT_FALSE(line.empty());
  EXPECT_NE(line.find("\tFailed to setup app: unable to open database file\t"), std::string::npos) << line;
  EXPECT_EQ(line.back(), '\n');

  fs::remove(tmp.path() / "tillane.db");
  {
    auto state = setup_app_in(tmp.path());
  }
  Facts f = facts(tmp.path() / "tillane.db");
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_EQ(f.errors[0].rfind("app|Crash: Failed to setup app: unable to open database file|", 0), 0u)
      << f.errors[0];
  EXPECT_NE(f.errors[0].find("setup.cpp:"), std::string::npos) << f.errors[0];
  EXPECT_FALSE(fs::exists(tmp.path() / "crash.txt"));
}

TEST(SetupApp, CorruptDatabaseFailsClearlyAndIsNotOverwritten) {
  for (std::string garbage : {std::string("hello"), std::string(8192, '\x5a'),
                              std::string("SQLite format 3") + std::string(4000, '\x01')}) {
    testing::TempDir tmp;
    auto path = tmp.path() / "tillane.db";
    write_file(path, garbage);
    EXPECT_EQ(setup_failure(tmp.path()), "file is not a database") << garbage.substr(0, 16);
    EXPECT_EQ(read_file(path), garbage);
    EXPECT_NE(read_file(tmp.path() / "crash.txt").find("Failed to setup app: file is not a database"),
              std::string::npos);
  }
}

TEST(SetupApp, FailedSchemaUpgradeStopsWithSqlitesText) {
  testing::TempDir tmp;
  {
    auto db = db::Db::open(tmp.path() / "tillane.db");
    db.exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);");  // at version 0
  }
  EXPECT_EQ(setup_failure(tmp.path()), "table settings already exists");
  auto db = db::Db::open(tmp.path() / "tillane.db");
  EXPECT_EQ(db::user_version(db), 0);
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'branches'"), 0);
}

TEST(SetupApp, DataFolderThatCannotBeMadeFailsWithoutACrashLine) {
  testing::TempDir tmp;
  write_file(tmp.path() / "plain-file", "x");
  std::string why = setup_failure(tmp.path() / "plain-file" / "data");
  EXPECT_EQ(why, "Not a directory");
  EXPECT_FALSE(fs::exists(tmp.path() / "crash.txt"));
}

TEST(SetupApp, EmptyDataFolderMeansTheWorkingFolder) {
  testing::TempDir tmp;
  fs::path before = fs::current_path();
  fs::current_path(tmp.path());
  EnvFor env;
  env.set("TILLANE_DATA_DIR", "");
  {
    auto state = setup_app();
    EXPECT_EQ(state->data_dir, fs::path(""));
    EXPECT_EQ(state->db_path, fs::path("tillane.db"));
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::exists(tmp.path() / "tillane.db"));
  EXPECT_EQ(facts(tmp.path() / "tillane.db").version, 7);
}

TEST(SetupApp, TakesTheFolderFromTheEnvironment) {
  testing::TempDir tmp;
  EnvFor env;
  env.set("TILLANE_DATA_DIR", (tmp.path() / "from env").c_str());
  auto state = setup_app();
  EXPECT_EQ(state->data_dir, tmp.path() / "from env");
  EXPECT_TRUE(fs::exists(tmp.path() / "from env" / "tillane.db"));
}

TEST(ResolveDataDir, EnvironmentThenXdgThenHome) {
  struct Case {
    const char* name;
    const char* data_dir;
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"given as is", "/srv/till/../data ", "/x", "/home/a", "/srv/till/../data "},
      {"relative value kept", "data", nullptr, "/home/a", "data"},
      {"empty value counts", "", "/x", "/home/a", ""},
      {"XDG data home", nullptr, "/var/xdg", "/home/a", "/var/xdg/in.tillane.pos"},
      {"empty XDG ignored", nullptr, "", "/home/a", "/home/a/.local/share/in.tillane.pos"},
      {"relative XDG ignored", nullptr, "rel/xdg", "/home/a", "/home/a/.local/share/in.tillane.pos"},
      {"home default", nullptr, nullptr, "/home/a", "/home/a/.local/share/in.tillane.pos"},
  };
  for (const auto& c : cases) {
    EnvFor env;
    env.set("TILLANE_DATA_DIR", c.data_dir).set("XDG_DATA_HOME", c.xdg).set("HOME", c.home);
    EXPECT_EQ(resolve_data_dir(), fs::path(c.expected)) << c.name;
  }
  EnvFor env;
  env.set("TILLANE_DATA_DIR", nullptr).set("XDG_DATA_HOME", nullptr).set("HOME", nullptr);
  EXPECT_THROW(resolve_data_dir(), SetupError);
}

}  // namespace tillane
