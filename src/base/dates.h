// Dates and times of the whole program: every parser and formatter of them.
// A date is "YYYY-MM-DD" text naming a real calendar day of a four-digit year
// (0000–9999), held as std::chrono::sys_days. A timestamp is RFC 3339 text;
// the program writes UTC with milliseconds and "Z". Local times follow the
// process's zone (TZ) through localtime_r. No state of its own: safe on any
// thread (a test that changes TZ calls tzset before using it).
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tillane {

using Instant = std::chrono::system_clock::time_point;

// Calendar dates.

// True when y-m-d names a real day of the years 0000–9999.
bool is_real_day(int y, int m, int d);
// A "YYYY-MM-DD" text naming a real day, and nothing else.
std::optional<std::chrono::sys_days> parse_date(std::string_view text);
bool is_date(std::string_view text);
// "YYYY-MM-DD" of a day of the years 0000–9999.
std::string format_date(std::chrono::sys_days day);
// The day n days later (earlier for negative n); none when that leaves the
// years 0000–9999.
std::optional<std::chrono::sys_days> add_days(std::chrono::sys_days day, int64_t n);

// Timestamps.

// An RFC 3339 date-time: "T", "t" or a blank before the time, optional
// fraction (nanoseconds kept), "Z", "z" or "+HH:MM"/"-HH:MM". A leap second
// :60 reads as :59, so it stays in its minute and its day. None as well for
// a time an Instant cannot hold (outside the years 1678–2261).
std::optional<Instant> parse_rfc3339(std::string_view text);
// The same as whole seconds since 1970 UTC (the fraction dropped), for any
// year 0000–9999.
std::optional<int64_t> parse_rfc3339_seconds(std::string_view text);
// "YYYY-MM-DDTHH:MM:SS.mmmZ", the form every stored timestamp takes.
std::string format_utc_rfc3339(Instant t);

// The local clock.

struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  long utc_offset = 0;  // seconds east of UTC
  std::chrono::sys_days date() const;
};
// The local time at t (UTC fields when the zone cannot place it). Whole
// seconds reach every year 0000–9999; an Instant only 1678–2261.
LocalTime local_time(std::chrono::sys_seconds t);
LocalTime local_time(Instant t);
// The zone's offset from UTC in seconds at t.
long utc_offset_at(std::chrono::sys_seconds t);
long utc_offset_at(Instant t);
// Local calendar date of t as "YYYY-MM-DD".
std::string local_date(Instant t);
// Local time of t as RFC 3339 with the zone's offset ("+05:00"), seconds and
// only as many fraction digits as it needs (none, 3, 6 or 9).
std::string local_rfc3339(Instant t);

// The first instant of a local day. Where the clocks go back over midnight
// (the day's 00:00 comes twice) it is the first 00:00; where they jump over
// it (no 00:00 that day) it is the first instant after the jump.
std::chrono::sys_seconds local_day_start(std::chrono::sys_days day);

// The UTC bounds of the local days from..to as timestamp texts: lo is the
// first instant of `from`, hi that of the day after `to`. None when a bound
// leaves the years 0000–9999, which the text cannot carry.
struct UtcBounds {
  std::string lo, hi;
};
std::optional<UtcBounds> local_days_bounds(std::chrono::sys_days from, std::chrono::sys_days to);

}  // namespace tillane
