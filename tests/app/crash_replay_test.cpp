#include "app/error_log.h"

#include <gtest/gtest.h>

#include "errors/crash.h"
#include "support/fixture.h"

namespace tillane {

namespace {
namespace fs = std::filesystem;

using testing::read_file;
using testing::write_file;

struct CrashReplay : ::testing::Test {
  testing::TempDir dir;
  db::Db db = testing::fresh_db();
  fs::path crash_file() const { return dir.path() / "crash.txt"; }
  std::vector<std::pair<std::string, std::string>> recorded() {
    auto st = db.prepare("SELECT message, detail FROM error_log WHERE source = 'app' ORDER BY rowid");
    std::vector<std::pair<std::string, std::string>> out;
    while (st.step()) out.emplace_back(st.text(0), st.opt_text(1).value_or("<null>"));
    return out;
  }
};
}  // namespace

TEST_F(CrashReplay, RecordedCrashesAreReplayedIntoTheErrorLog) {
  install_crash_capture(dir.path());
  record_crash("two\nlines", "src/a.cpp", 10);
  record_crash("tab\there", "src/b.cpp", 20);
  record_crash("ends with CR\r", "src/c.cpp", 30);
  record_crash("", "src/d.cpp", 40);
  std::string text = read_file(crash_file());
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
  ASSERT_EQ(std::count(text.begin(), text.end(), '\t'), 8) << text;

  replay_crash_file(db, dir.path(), "dev-1");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Crash: two lines", "src/a.cpp:10"},
      {"Crash: tab here", "src/b.cpp:20"},
      {"Crash: ends with CR\r", "src/c.cpp:30"},
      {"Crash: ", "src/d.cpp:40"},
  };
  EXPECT_EQ(recorded(), expected);
  EXPECT_FALSE(fs::exists(crash_file()));
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM error_log WHERE device_id = 'dev-1' AND app_version = ?1", kAppVersion),
            4);
}

TEST_F(CrashReplay, HandWrittenLinesSplitAtTheFirstTwoTabs) {
  write_file(crash_file(),
             "no tab at all\n"
             "t\tone tab only\r\n"
             "t\tm\tplace\twith\ttabs\n"
             "\n"
             "t\tlast line without line feed\r");
  replay_crash_file(db, dir.path(), "dev-1");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Crash: ", ""},
      {"Crash: one tab only", ""},
      {"Crash: m", "place\twith\ttabs"},
      // the empty line is a line too, but repeats "Crash: " within 600 seconds
      {"Crash: last line without line feed\r", ""},
  };
  EXPECT_EQ(recorded(), expected);
  EXPECT_FALSE(fs::exists(crash_file()));
}

TEST_F(CrashReplay, OnlyTheFirstFiftyLinesAreRecorded) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "2026-01-01T00:00:00.000Z\tcrash " + std::to_string(i) + "\tf.cpp:1\n";
  write_file(crash_file(), text);
  replay_crash_file(db, dir.path(), "dev-1");
  auto rows = recorded();
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front().first, "Crash: crash 1");
  EXPECT_EQ(rows.back().first, "Crash: crash 50");
  EXPECT_FALSE(fs::exists(crash_file()));
}

TEST_F(CrashReplay, RepeatedMessageIsRecordedOnce) {
  write_file(crash_file(), "t\tsame\ta:1\nt\tsame\tb:2\n");
  replay_crash_file(db, dir.path(), "dev-1");
  ASSERT_EQ(recorded().size(), 1u);
  EXPECT_EQ(recorded()[0].second, "a:1");
}

TEST_F(CrashReplay, NoFileRecordsNothingAndUnreadableFileStays) {
  replay_crash_file(db, dir.path(), "dev-1");
  EXPECT_TRUE(recorded().empty());

  write_file(crash_file(), "t\tbad \xff\xfe bytes\tx:1\n");
  replay_crash_file(db, dir.path(), "dev-1");
  EXPECT_TRUE(recorded().empty());
  EXPECT_TRUE(fs::exists(crash_file()));
}

TEST_F(CrashReplay, FailuresOfTheErrorLogAreIgnoredAndTheFileStillGoes) {
  write_file(crash_file(), "t\tboom\tx:1\n");
  auto bare = db::Db::open_memory();  // no error_log table
  EXPECT_NO_THROW(replay_crash_file(bare, dir.path(), "dev-1"));
  EXPECT_FALSE(fs::exists(crash_file()));
}

}  // namespace tillane
