#include "db/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <thread>

#include "support/fixture.h"

namespace tillane {

namespace {
using namespace std::chrono;
using testing::utc;

// Pins the clock for one test and releases it afterwards.
struct PinnedClock {
  explicit PinnedClock(SysTime t) { set_clock_for_tests(t); }
  ~PinnedClock() { set_clock_for_tests(std::nullopt); }
};

using testing::ZoneFor;  // ctest pins Asia/Karachi; a test may pick another zone
}  // namespace

TEST(NewId, IsLowerCaseUuidVersion7) {
  static const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  for (int i = 0; i < 200; ++i) {
    std::string id = new_id();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_EQ(id[14], '7');
  }
}

TEST(NewId, CarriesTheMillisecondOfTheClock) {
  // Later than every other pinned time, so the generator takes it as given.
  PinnedClock pin(utc(2200, 1, 2, 3, 4, 5, 678));
  std::string id = new_id();
  int64_t ms = duration_cast<milliseconds>(utc(2200, 1, 2, 3, 4, 5, 678).time_since_epoch()).count();
  char hex[13];
  std::snprintf(hex, sizeof hex, "%012llx", static_cast<unsigned long long>(ms));
  EXPECT_EQ(id.substr(0, 8) + id.substr(9, 4), hex);
}

TEST(NewId, StrictlyIncreasingWithinOneMillisecondAndAfterTheClockGoesBack) {
  std::vector<std::string> ids;
  {
    // Thousands of ids in one pinned millisecond: same time part, rising order.
    PinnedClock pin(utc(2099, 6, 1, 10, 0, 0, 0));
    for (int i = 0; i < 5000; ++i) ids.push_back(new_id());
    for (const auto& id : ids) EXPECT_EQ(id.substr(0, 13), ids.front().substr(0, 13));
  }
  {
    // The clock set back by an hour.
    PinnedClock pin(utc(2099, 6, 1, 9, 0, 0, 0));
    for (int i = 0; i < 1000; ++i) ids.push_back(new_id());
  }
  // Back to the real clock, which is far earlier than the pinned times.
  for (int i = 0; i < 1000; ++i) ids.push_back(new_id());
  for (size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]) << "at " << i;
}

TEST(NewId, UniqueAndIncreasingAcrossThreads) {
  std::vector<std::vector<std::string>> per(4);
  std::vector<std::thread> threads;
  for (auto& v : per)
    threads.emplace_back([&v] {
      for (int i = 0; i < 2000; ++i) v.push_back(new_id());
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& v : per) {
    for (size_t i = 1; i < v.size(); ++i) EXPECT_LT(v[i - 1], v[i]);
    all.insert(v.begin(), v.end());
  }
  EXPECT_EQ(all.size(), 8000u);
}

TEST(Timestamps, MillisecondsAreCutNotRounded) {
  using namespace std::chrono;
  auto t = utc(2026, 3, 31, 10, 0, 0) + microseconds(999700);
  EXPECT_EQ(format_utc_rfc3339(t), "2026-03-31T10:00:00.999Z");
  EXPECT_EQ(format_utc_rfc3339(utc(2026, 12, 31, 23, 59, 59, 999) + microseconds(999)),
            "2026-12-31T23:59:59.999Z");
  EXPECT_EQ(format_utc_rfc3339(utc(2026, 1, 5, 7, 8, 9, 5)), "2026-01-05T07:08:09.005Z");
  EXPECT_EQ(format_utc_rfc3339(utc(1970, 1, 1, 0, 0, 0)), "1970-01-01T00:00:00.000Z");
}

TEST(Timestamps, TodayLocalFollowsTheZoneWhileNowStaysUtc) {
  PinnedClock pin(utc(2026, 3, 31, 20, 30, 0));
  {
    ZoneFor zone("UTC-05:00");  // POSIX sign: five hours east of UTC
    EXPECT_EQ(today_local(), "2026-04-01");
    EXPECT_EQ(now_rfc3339(), "2026-03-31T20:30:00.000Z");
    EXPECT_EQ(today_utc(), "2026-03-31");
  }
  {
    ZoneFor zone("UTC+05:00");  // five hours west
    EXPECT_EQ(today_local(), "2026-03-31");
  }
  {
    ZoneFor zone("Asia/Karachi");
    EXPECT_EQ(today_local(), "2026-04-01");
  }
}

TEST(Timestamps, DateDaysAgoIsPlainSecondsArithmetic) {
  PinnedClock pin(utc(2026, 3, 31, 10, 0, 0));
  EXPECT_EQ(date_days_ago(30), "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(date_days_ago(0), "2026-03-31T10:00:00.000Z");
  EXPECT_EQ(date_days_ago(60), "2026-01-30T10:00:00.000Z");
  EXPECT_EQ(date_days_ago(-1), "2026-04-01T10:00:00.000Z");
}

// The test clock is one clock: pinning holds the monotonic reading still
// too, and moving the pinned time moves it by as much.
TEST(TestClock, PinningHoldsAndMovesBothReadings) {
  auto before = steady_clock::now();
  EXPECT_GE(steady_now(), before);  // unpinned: steady_clock itself
  {
    PinnedClock pin(utc(2030, 5, 1, 8, 0, 0));
    MonoTime start = steady_now();
    EXPECT_GE(start, before);
    std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(steady_now(), start);
    set_clock_for_tests(utc(2030, 5, 1, 8, 1, 1));
    EXPECT_EQ(steady_now() - start, seconds(61));
    advance_clock_for_tests(milliseconds(500));
    EXPECT_EQ(now(), utc(2030, 5, 1, 8, 1, 1, 500));
    EXPECT_EQ(steady_now() - start, milliseconds(61'500));
  }
  auto after_release = steady_now();
  EXPECT_LE(after_release, steady_clock::now());
  EXPECT_GE(after_release, before);
  // Moving an unpinned clock pins it at the current time first.
  SysTime wall = system_clock::now();
  advance_clock_for_tests(seconds(90));
  MonoTime moved = steady_now();
  EXPECT_GE(now() - wall, seconds(90));
  EXPECT_LT(now() - wall, seconds(95));
  EXPECT_GE(moved - after_release, seconds(90));
  set_clock_for_tests(std::nullopt);
  EXPECT_LT(steady_now(), moved);  // released: back to steady_clock
}

}  // namespace tillane

namespace tillane {

TEST(ZoneFor, PutsBackWhatWasThere) {
  std::optional<std::string> outer;
  if (const char* tz = std::getenv("TZ")) outer = tz;
  struct Case {
    const char* what;
    std::optional<std::string> before;
  } cases[] = {{"a zone set before", "Europe/London"}, {"no zone before", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before)
      setenv("TZ", c.before->c_str(), 1);
    else
      unsetenv("TZ");
    {
      testing::ZoneFor zone("Asia/Tokyo");
      EXPECT_STREQ(std::getenv("TZ"), "Asia/Tokyo");
      EXPECT_EQ(local_date(testing::utc(2026, 1, 1, 20, 0, 0)), "2026-01-02");
    }
    const char* after = std::getenv("TZ");
    EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, c.before);
  }
  if (outer)
    setenv("TZ", outer->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace tillane
