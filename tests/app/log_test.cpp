#include "app/log.h"

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace tillane::logging {
namespace {

using tillane::testing::read_file;

TEST(LogLine, CarriesUtcDateTimeTargetLevelAndMessage) {
  // 2026-01-02 03:04:05 UTC, whatever the local zone.
  auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1767323045));
  EXPECT_EQ(format_line(at, "tillane::sync", Level::Warn, "cloud unreachable"),
            "[2026-01-02][03:04:05][tillane::sync][WARN] cloud unreachable\n");
  EXPECT_EQ(format_line(at, "tillane::backup", Level::Error, "disk full"),
            "[2026-01-02][03:04:05][tillane::backup][ERROR] disk full\n");
}

TEST(LogFileRule, AFileOfExactlyTheLimitStays) {
  testing::TempDir dir;
  LogFile log(dir.path() / "Tillane.log");
  log.append(std::string(39'990, 'a'));
  log.append(std::string(10, 'b'));
  EXPECT_EQ(std::filesystem::file_size(log.path()), 40'000u);
}

TEST(LogFileRule, AWriteThatWouldPassTheLimitStartsANewFileWithThatWrite) {
  testing::TempDir dir;
  LogFile log(dir.path() / "Tillane.log");
  log.append(std::string(40'000, 'a'));
  log.append("next line\n");
  EXPECT_EQ(read_file(log.path()), "next line\n");
  // One byte over also starts afresh.
  log.append(std::string(39'990, 'c'));
  EXPECT_EQ(std::filesystem::file_size(log.path()), 40'000u);
  log.append("x");
  EXPECT_EQ(read_file(log.path()), "x");
}

TEST(LogFileRule, AppendsBelowTheLimit) {
  testing::TempDir dir;
  LogFile log(dir.path() / "Tillane.log");
  log.append("one\n");
  log.append("two\n");
  EXPECT_EQ(read_file(log.path()), "one\ntwo\n");
}

TEST(Logger, WritesWarnAndAboveToTheFileAndDropsInfo) {
  testing::TempDir dir;
  ASSERT_TRUE(init(dir.path() / "logs"));
  warn("tillane::test", "first");
  info("tillane::test", "dropped");
  error("tillane::test", "second");
  std::string text = read_file(dir.path() / "logs" / "Tillane.log");
  EXPECT_NE(text.find("[tillane::test][WARN] first\n"), std::string::npos);
  EXPECT_NE(text.find("[tillane::test][ERROR] second\n"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
}

}  // namespace
}  // namespace tillane::logging
