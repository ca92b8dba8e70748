// The clock and ids of the whole program, and today's dates and timestamps.
// Ids are UUID version 7 text, strictly increasing within the process (one
// generator lock shared by every thread). Timestamps are UTC RFC 3339 text
// with milliseconds and Z; business dates are local "YYYY-MM-DD" text; both
// are read and written by base/dates. Spans of time (the wrong-PIN lock-out)
// are measured on the monotonic reading, which a change of the wall clock
// does not move. Tests pin both readings at once with set_clock_for_tests:
// it is the one test clock.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/dates.h"

namespace tillane {

using SysTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

// The current wall-clock time (or the pinned test time).
SysTime now();
// The monotonic reading: steady_clock, or while the clock is pinned, its
// reading when the pinning began moved on by as much as the pinned time has
// moved since.
MonoTime steady_now();
// Pins (or with nullopt, releases) the clock; for tests only.
void set_clock_for_tests(std::optional<SysTime> t);
// Moves the pinned clock on by d, first pinning it at the current time when
// it is not pinned; for tests only.
void advance_clock_for_tests(std::chrono::milliseconds d);

std::string new_id();
// 16 bytes as lower-case hyphenated UUID text (8-4-4-4-12).
std::string uuid_text(const unsigned char* bytes);
// Name-based UUID version 5 of `name` in the RFC 4122 OID name space: the
// same name gives the same id on every computer.
std::string name_uuid_v5(std::string_view name);
std::string now_rfc3339();
std::string today_local();
// The UTC date "YYYY-MM-DD" of now.
std::string today_utc();
// The timestamp of now minus n × 86,400 seconds.
std::string date_days_ago(int64_t n);

}  // namespace tillane
