#include "base/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

namespace tillane {
namespace {

using namespace std::chrono;

// Sets TZ for one scope and puts the old value back afterwards.
class Zone {
 public:
  explicit Zone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

 private:
  std::optional<std::string> saved_;
};

sys_days ymd(int y, unsigned m, unsigned d) { return sys_days(year{y} / month{m} / day{d}); }

Instant at_utc(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
  return Instant(ymd(y, mo, d) + hours{h} + minutes{mi} + seconds{s});
}

TEST(Dates, CalendarDatesAreFourDigitRealDays) {
  struct Case {
    const char* rule;
    const char* text;
    bool ok;
  } cases[] = {
      {"an ordinary day", "2026-03-07", true},
      {"29 February of a leap year", "2024-02-29", true},
      {"29 February of a common year", "2025-02-29", false},
      {"a century is not leap", "1900-02-29", false},
      {"every fourth century is", "2000-02-29", true},
      {"the first day of the form", "0000-01-01", true},
      {"the last day of the form", "9999-12-31", true},
      {"the epoch", "1970-01-01", true},
      {"a day before the epoch", "1969-12-31", true},
      {"month 0", "2026-00-10", false},
      {"month 13", "2026-13-01", false},
      {"day 0", "2026-03-00", false},
      {"31 April", "2026-04-31", false},
      {"one-digit month", "2026-3-07", false},
      {"slashes", "2026/03/07", false},
      {"a sign", "+026-03-07", false},
      {"trailing blank", "2026-03-07 ", false},
      {"leading blank", " 2026-03-07", false},
      {"with a time", "2026-03-07T00:00:00Z", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto d = parse_date(c.text);
    EXPECT_EQ(d.has_value(), c.ok) << c.rule;
    EXPECT_EQ(is_date(c.text), c.ok) << c.rule;
    EXPECT_EQ(d ? format_date(*d) : c.text, c.text) << c.rule;
  }
  EXPECT_TRUE(is_real_day(9999, 12, 31));
  EXPECT_FALSE(is_real_day(10000, 1, 1));
  EXPECT_FALSE(is_real_day(-1, 12, 31));
  EXPECT_FALSE(is_real_day(2026, 2, 29));
}

TEST(Dates, AddingDaysStaysInTheFourDigitYears) {
  const int64_t most = std::numeric_limits<int64_t>::max(), least = std::numeric_limits<int64_t>::min();
  struct Case {
    sys_days from;
    int64_t n;
    std::optional<std::string> want;
  } cases[] = {
      {ymd(2024, 2, 28), 1, "2024-02-29"},
      {ymd(2026, 12, 31), 1, "2027-01-01"},
      {ymd(2026, 3, 1), -1, "2026-02-28"},
      {ymd(9999, 12, 30), 1, "9999-12-31"},
      {ymd(9999, 12, 30), 2, std::nullopt},
      {ymd(0, 1, 2), -1, "0000-01-01"},
      {ymd(0, 1, 1), -1, std::nullopt},
      {ymd(2026, 3, 1), most, std::nullopt},
      {ymd(2026, 3, 1), least, std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = add_days(c.from, c.n);
    EXPECT_EQ(d ? std::optional(format_date(*d)) : std::nullopt, c.want) << format_date(c.from) << " + " << c.n;
  }
}

TEST(Dates, Rfc3339TimestampsReadToTheirInstant) {
  struct Case {
    const char* text;
    std::optional<std::string> utc;  // as written back, milliseconds and Z
  } cases[] = {
      {"2026-03-01T10:00:00.000Z", "2026-03-01T10:00:00.000Z"},
      {"2026-03-01T10:00:00Z", "2026-03-01T10:00:00.000Z"},
      {"2026-03-01t10:00:00z", "2026-03-01T10:00:00.000Z"},
      {"2026-03-01 10:00:00Z", "2026-03-01T10:00:00.000Z"},
      {"2026-03-01T15:30:00.5+05:30", "2026-03-01T10:00:00.500Z"},
      {"2026-03-01T04:05:00-05:00", "2026-03-01T09:05:00.000Z"},
      {"2026-03-01T00:30:00+05:00", "2026-02-28T19:30:00.000Z"},
      {"2026-03-01T10:00:00.123456789Z", "2026-03-01T10:00:00.123Z"},
      {"2026-03-01T10:00:00.9999999999Z", "2026-03-01T10:00:00.999Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59.000Z"},
      {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
      {"2026-03-01", std::nullopt},
      {"2026-03-01T10:00:00", std::nullopt},
      {"2026-02-30T10:00:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T10:60:00Z", std::nullopt},
      {"2026-03-01T10:00:61Z", std::nullopt},
      {"2026-03-01T10:00:00.Z", std::nullopt},
      {"2026-03-01T10:00:00+0500", std::nullopt},
      {"2026-03-01T10:00:00+24:00", std::nullopt},
      {"2026-03-01T10:00:00Zjunk", std::nullopt},
      {"2026-03-01X10:00:00Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    EXPECT_EQ(t ? std::optional(format_utc_rfc3339(*t)) : std::nullopt, c.utc) << c.text;
    EXPECT_EQ(parse_rfc3339_seconds(c.text).has_value(), c.utc.has_value()) << c.text;
  }
  EXPECT_EQ(parse_rfc3339("2026-03-01T10:00:00.000000001Z"), at_utc(2026, 3, 1, 10, 0) + nanoseconds(1));
  // Whole seconds drop the fraction, before the epoch too.
  EXPECT_EQ(parse_rfc3339_seconds("1970-01-01T05:00:00.999+05:00"), 0);
  EXPECT_EQ(parse_rfc3339_seconds("1970-01-01T00:00:00-01:30"), 5400);
  EXPECT_EQ(parse_rfc3339_seconds("1969-12-31T23:59:59.5Z"), -1);
  // Whole seconds reach every four-digit year; an Instant does not.
  EXPECT_EQ(parse_rfc3339_seconds("9999-12-31T23:59:59Z"), (ymd(9999, 12, 31) + days(1)).time_since_epoch().count() * 86400 - 1);
  EXPECT_EQ(parse_rfc3339_seconds("0000-01-01T00:00:00Z"), ymd(0, 1, 1).time_since_epoch().count() * 86400);
  EXPECT_EQ(parse_rfc3339("9999-12-31T23:59:59Z"), std::nullopt);
  EXPECT_EQ(parse_rfc3339("1000-01-01T00:00:00Z"), std::nullopt);
}

TEST(Dates, LocalDaysStartAtTheirFirstInstant) {
  struct Case {
    const char* rule;
    const char* zone;
    sys_days day;
    Instant start;
  } cases[] = {
      {"a zone without summer time", "Asia/Karachi", ymd(2026, 3, 7), at_utc(2026, 3, 6, 19, 0)},
      {"UTC", "UTC", ymd(2026, 3, 7), at_utc(2026, 3, 7, 0, 0)},
      {"half an hour off the hour", "Asia/Kolkata", ymd(2026, 3, 7), at_utc(2026, 3, 6, 18, 30)},
      {"fourteen hours ahead", "Pacific/Kiritimati", ymd(2026, 3, 7), at_utc(2026, 3, 6, 10, 0)},
      {"twelve hours behind", "Etc/GMT+12", ymd(2026, 3, 7), at_utc(2026, 3, 7, 12, 0)},
      // Havana goes back from 01:00 to 00:00 on 1 November: the day's first
      // 00:00 is at UTC−4, the second at UTC−5.
      {"midnight twice: the first one", "America/Havana", ymd(2026, 11, 1), at_utc(2026, 11, 1, 4, 0)},
      {"the day before it", "America/Havana", ymd(2026, 10, 31), at_utc(2026, 10, 31, 4, 0)},
      {"the day after it", "America/Havana", ymd(2026, 11, 2), at_utc(2026, 11, 2, 5, 0)},
      // Santiago jumps from 00:00 to 01:00 on 6 September: no midnight that day.
      {"no midnight: the first instant after the jump", "America/Santiago", ymd(2026, 9, 6), at_utc(2026, 9, 6, 4, 0)},
      {"the day before the jump", "America/Santiago", ymd(2026, 9, 5), at_utc(2026, 9, 5, 4, 0)},
      {"the day after the jump", "America/Santiago", ymd(2026, 9, 7), at_utc(2026, 9, 7, 3, 0)},
      // Santiago goes back from 00:00 to 23:00 on 5 April: the hour before
      // midnight comes twice, midnight once.
      {"the hour before midnight twice", "America/Santiago", ymd(2026, 4, 5), at_utc(2026, 4, 5, 4, 0)},
      {"a day with summer time changes elsewhere", "Europe/London", ymd(2026, 3, 29), at_utc(2026, 3, 29, 0, 0)},
      {"the day after London goes forward", "Europe/London", ymd(2026, 3, 30), at_utc(2026, 3, 29, 23, 0)},
      // Samoa left out 30 December 2011: it begins and ends where 31 December begins.
      {"a day that never was", "Pacific/Apia", ymd(2011, 12, 30), at_utc(2011, 12, 30, 10, 0)},
      {"the day after it", "Pacific/Apia", ymd(2011, 12, 31), at_utc(2011, 12, 30, 10, 0)},
  };
  for (const auto& c : cases) {
    Zone zone(c.zone);
    EXPECT_EQ(format_utc_rfc3339(local_day_start(c.day)), format_utc_rfc3339(c.start)) << c.rule;
  }
}

TEST(Dates, LocalDayBoundsCoverEachInstantOfTheDayOnce) {
  struct Case {
    const char* rule;
    const char* zone;
    sys_days from, to;
    std::optional<UtcBounds> want;
  } cases[] = {
      {"one day", "Asia/Karachi", ymd(2026, 3, 7), ymd(2026, 3, 7),
       UtcBounds{"2026-03-06T19:00:00.000Z", "2026-03-07T19:00:00.000Z"}},
      {"a week", "Asia/Karachi", ymd(2026, 3, 1), ymd(2026, 3, 7),
       UtcBounds{"2026-02-28T19:00:00.000Z", "2026-03-07T19:00:00.000Z"}},
      {"a 25-hour day with midnight twice", "America/Havana", ymd(2026, 11, 1), ymd(2026, 11, 1),
       UtcBounds{"2026-11-01T04:00:00.000Z", "2026-11-02T05:00:00.000Z"}},
      {"the day before ends where it begins", "America/Havana", ymd(2026, 10, 31), ymd(2026, 10, 31),
       UtcBounds{"2026-10-31T04:00:00.000Z", "2026-11-01T04:00:00.000Z"}},
      {"a 23-hour day without midnight", "America/Santiago", ymd(2026, 9, 6), ymd(2026, 9, 6),
       UtcBounds{"2026-09-06T04:00:00.000Z", "2026-09-07T03:00:00.000Z"}},
      {"the day before the jump", "America/Santiago", ymd(2026, 9, 5), ymd(2026, 9, 5),
       UtcBounds{"2026-09-05T04:00:00.000Z", "2026-09-06T04:00:00.000Z"}},
      {"1970 in a zone ahead of UTC", "Asia/Karachi", ymd(1970, 1, 1), ymd(1970, 1, 1),
       UtcBounds{"1969-12-31T19:00:00.000Z", "1970-01-01T19:00:00.000Z"}},
      {"the last day, ahead of UTC", "Asia/Karachi", ymd(9999, 12, 31), ymd(9999, 12, 31),
       UtcBounds{"9999-12-30T19:00:00.000Z", "9999-12-31T19:00:00.000Z"}},
      {"the last day, behind UTC: its end has five digits", "America/Havana", ymd(9999, 12, 31), ymd(9999, 12, 31),
       std::nullopt},
      {"the first day, ahead of UTC: its start is before year 0", "Asia/Karachi", ymd(0, 1, 1), ymd(0, 1, 1),
       std::nullopt},
  };
  for (const auto& c : cases) {
    Zone zone(c.zone);
    auto b = local_days_bounds(c.from, c.to);
    ASSERT_EQ(b.has_value(), c.want.has_value()) << c.rule;
    if (!b) continue;
    EXPECT_EQ(b->lo, c.want->lo) << c.rule;
    EXPECT_EQ(b->hi, c.want->hi) << c.rule;
  }
  // Every minute of the Havana autumn and Santiago spring days falls in
  // exactly one day's bounds, and that day is its local date.
  for (const char* tz : {"America/Havana", "America/Santiago"}) {
    Zone zone(tz);
    sys_days first = tz == std::string("America/Havana") ? ymd(2026, 10, 31) : ymd(2026, 9, 5);
    for (Instant t = local_day_start(first); t < local_day_start(first + days(3)); t += minutes(1)) {
      std::string stamp = format_utc_rfc3339(t);
      std::vector<std::string> days_of;
      for (int k = 0; k < 3; ++k) {
        auto b = local_days_bounds(first + days(k), first + days(k));
        ASSERT_TRUE(b);
        if (stamp >= b->lo && stamp < b->hi) days_of.push_back(format_date(first + days(k)));
      }
      ASSERT_EQ(days_of.size(), 1u) << tz << " " << stamp;
      EXPECT_EQ(days_of[0], local_date(t)) << tz << " " << stamp;
    }
  }
}

TEST(Dates, LocalTimeFollowsTheZone) {
  struct Case {
    const char* zone;
    Instant t;
    const char* date;
    const char* rfc3339;
  } cases[] = {
      {"Asia/Karachi", at_utc(2026, 12, 31, 19, 0), "2027-01-01", "2027-01-01T00:00:00+05:00"},
      {"Asia/Karachi", at_utc(2026, 12, 31, 18, 59, 59), "2026-12-31", "2026-12-31T23:59:59+05:00"},
      {"America/St_Johns", at_utc(2026, 3, 4, 10, 5, 6), "2026-03-04", "2026-03-04T06:35:06-03:30"},
      {"America/Havana", at_utc(2026, 11, 1, 4, 30), "2026-11-01", "2026-11-01T00:30:00-04:00"},
      {"America/Havana", at_utc(2026, 11, 1, 5, 30), "2026-11-01", "2026-11-01T00:30:00-05:00"},
      {"America/Santiago", at_utc(2026, 9, 6, 3, 59, 59), "2026-09-05", "2026-09-05T23:59:59-04:00"},
      {"America/Santiago", at_utc(2026, 9, 6, 4, 0), "2026-09-06", "2026-09-06T01:00:00-03:00"},
  };
  for (const auto& c : cases) {
    Zone zone(c.zone);
    EXPECT_EQ(local_date(c.t), c.date) << c.zone << " " << c.rfc3339;
    EXPECT_EQ(local_rfc3339(c.t), c.rfc3339) << c.zone;
    LocalTime l = local_time(c.t);
    EXPECT_EQ(format_date(l.date()), c.date) << c.zone << " " << c.rfc3339;
    EXPECT_EQ(utc_offset_at(c.t), l.utc_offset) << c.zone << " " << c.rfc3339;
  }
  // Whole seconds reach the last four-digit year, which an Instant cannot.
  Zone zone("Asia/Karachi");
  sys_seconds last = ymd(9999, 12, 31) + hours(18) + minutes(59) + seconds(59);
  LocalTime l = local_time(last);
  EXPECT_EQ(format_date(l.date()), "9999-12-31");
  EXPECT_EQ(l.hour, 23);
  EXPECT_EQ(l.second, 59);
  EXPECT_EQ(utc_offset_at(last), 5 * 3600);
}

TEST(Dates, UtcTimestampsHaveMillisecondsAndZ) {
  EXPECT_EQ(format_utc_rfc3339(at_utc(2026, 3, 1, 9, 5, 7) + microseconds(123999)), "2026-03-01T09:05:07.123Z");
  EXPECT_EQ(format_utc_rfc3339(Instant{}), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(format_utc_rfc3339(Instant{} - milliseconds(1)), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace tillane
