#include "errors/crash.h"
#include "app/error_log.h"

#include <gtest/gtest.h>

#include <csignal>

#include "db/clock.h"
#include "support/fixture.h"

namespace tillane {

namespace {
namespace fs = std::filesystem;

using testing::read_file;
using testing::write_file;
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

struct CrashFixture : ::testing::Test {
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

TEST(CrashLine, ThreeTabSeparatedFieldsOnOneLine) {
  set_clock_for_tests(std::chrono::sys_days{std::chrono::year{2026} / 2 / 3} + std::chrono::hours{4} +
                      std::chrono::milliseconds{5});
  EXPECT_EQ(crash_line("two\nlines\tand a tab\r", "src/x.cpp:12"),
            "2026-02-03T04:00:00.005Z\ttwo lines and a tab\r\tsrc/x.cpp:12\n");
  EXPECT_EQ(crash_line("", "std::terminate:0"), "2026-02-03T04:00:00.005Z\t\tstd::terminate:0\n");
  set_clock_for_tests(std::nullopt);
}

TEST_F(CrashFixture, RecordedCrashesAreReplayedIntoTheErrorLog) {
  install_crash_capture(dir.path());
  record_crash("two\nlines", "src/a.cpp", 10);
  record_crash("tab\there", "src/b.cpp", 20);
  record_crash("ends with CR\r", "src/c.cpp", 30);
  record_crash("", "src/d.cpp", 40);
  auto lines = split(read_file(crash_file()), '\n');
  ASSERT_EQ(lines.size(), 5u);  // four lines and the text after the last line feed
  EXPECT_EQ(lines[4], "");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(split(lines[i], '\t').size(), 3u) << lines[i];

  replay_crash_file(db, dir.path(), "dev-1");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Crash: two lines", "src/a.cpp:10"},
      {"Crash: tab here", "src/b.cpp:20"},
      {"Crash: ends with CR\r", "src/c.cpp:30"},
      {"Crash: ", "src/d.cpp:40"},
  };
  EXPECT_EQ(recorded(), expected);
  EXPECT_FALSE(fs::exists(crash_file()));
  EXPECT_EQ(db.one_i64("SELECT COUNT(*) FROM error_log WHERE device_id = 'dev-1' AND app_version = '0.6.0'"), 4);
}

TEST_F(CrashFixture, HandWrittenLinesSplitAtTheFirstTwoTabs) {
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

TEST_F(CrashFixture, OnlyTheFirstFiftyLinesAreRecorded) {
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

TEST_F(CrashFixture, RepeatedMessageIsRecordedOnce) {
  write_file(crash_file(), "t\tsame\ta:1\nt\tsame\tb:2\n");
  replay_crash_file(db, dir.path(), "dev-1");
  ASSERT_EQ(recorded().size(), 1u);
  EXPECT_EQ(recorded()[0].second, "a:1");
}

TEST_F(CrashFixture, NoFileRecordsNothingAndUnreadableFileStays) {
  replay_crash_file(db, dir.path(), "dev-1");
  EXPECT_TRUE(recorded().empty());

  write_file(crash_file(), "t\tbad \xff\xfe bytes\tx:1\n");
  replay_crash_file(db, dir.path(), "dev-1");
  EXPECT_TRUE(recorded().empty());
  EXPECT_TRUE(fs::exists(crash_file()));
}

TEST_F(CrashFixture, FailuresOfTheErrorLogAreIgnoredAndTheFileStillGoes) {
  write_file(crash_file(), "t\tboom\tx:1\n");
  auto bare = db::Db::open_memory();  // no error_log table
  EXPECT_NO_THROW(replay_crash_file(bare, dir.path(), "dev-1"));
  EXPECT_FALSE(fs::exists(crash_file()));
}

TEST_F(CrashFixture, NothingIsWrittenBeforeTheCaptureIsInstalled) {
  // A fresh process has no capture; this one may have one from another test,
  // so only check that a missing folder makes the handler do nothing.
  install_crash_capture(dir.path() / "gone");
  EXPECT_NO_THROW(record_crash("x", "y", 1));
  EXPECT_FALSE(fs::exists(dir.path() / "gone"));
}

using CrashDeathTest = CrashFixture;

TEST_F(CrashDeathTest, UncaughtExceptionLeavesExactlyOneLine) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this fixture's folder
  EXPECT_DEATH(
      {
        install_crash_capture(dir.path());
        install_crash_capture(dir.path());  // a second install must not loop
        try {
          throw std::runtime_error("Failed to open\tdrawer\nport");
        } catch (...) {
          std::terminate();
        }
      },
      "");
  auto lines = split(read_file(crash_file()), '\n');
  ASSERT_EQ(lines.size(), 2u) << read_file(crash_file());
  auto fields = split(lines[0], '\t');
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].size(), 24u);
  EXPECT_EQ(fields[1], "Failed to open drawer port");
}

TEST_F(CrashDeathTest, FatalSignalLeavesALine) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this fixture's folder
  EXPECT_DEATH(
      {
        install_crash_capture(dir.path());
        std::raise(SIGSEGV);
      },
      "");
  auto lines = split(read_file(crash_file()), '\n');
  ASSERT_EQ(lines.size(), 2u) << read_file(crash_file());
  auto fields = split(lines[0], '\t');
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1].rfind("fatal signal ", 0), 0u);
  EXPECT_EQ(fields[2], "signal:" + std::to_string(SIGSEGV));
}

}  // namespace tillane
