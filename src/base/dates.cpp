#include "base/dates.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

namespace tillane {

namespace {

using namespace std::chrono;

// The n digits at `at` as a number; false when any is missing or not a digit.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// The date part "YYYY-MM-DD" at the start of s.
std::optional<sys_days> date_prefix(std::string_view s) {
  int y, m, d;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !digits(s, 0, 4, y) || !digits(s, 5, 2, m) ||
      !digits(s, 8, 2, d) || !is_real_day(y, m, d))
    return std::nullopt;
  return sys_days(year_month_day{year{y}, month{unsigned(m)}, day{unsigned(d)}});
}

const sys_days kFirstDay = sys_days(year{0} / January / 1);
const sys_days kLastDay = sys_days(year{9999} / December / 31);

std::optional<std::tm> local_tm(int64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return tm;
}

long offset_at_seconds(int64_t secs) {
  auto tm = local_tm(secs);
  return tm ? tm->tm_gmtoff : 0;
}

}  // namespace

bool is_real_day(int y, int m, int d) {
  if (y < 0 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  return year_month_day{year{y}, month{unsigned(m)}, day{unsigned(d)}}.ok();
}

std::optional<sys_days> parse_date(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  return date_prefix(text);
}

bool is_date(std::string_view text) { return parse_date(text).has_value(); }

std::string format_date(sys_days day) {
  year_month_day ymd(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return buf;
}

std::optional<sys_days> add_days(sys_days day, int64_t n) {
  int64_t at = day.time_since_epoch().count();
  if (n > kLastDay.time_since_epoch().count() - at || n < kFirstDay.time_since_epoch().count() - at)
    return std::nullopt;
  return day + days(n);
}

namespace {

// An RFC 3339 text as whole seconds since 1970 and the nanoseconds after them.
struct Stamp {
  int64_t secs = 0;
  int64_t nanos = 0;
};
std::optional<Stamp> parse_stamp(std::string_view s) {
  auto date = date_prefix(s);
  int h, mi, se;
  if (!date || s.size() < 20 || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  if (h > 23 || mi > 59 || se > 60) return std::nullopt;
  size_t i = 19;
  int64_t nanos = 0;
  if (s[i] == '.') {
    size_t start = ++i;
    int64_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  if (i >= s.size()) return std::nullopt;
  int64_t offset = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  int64_t day = date->time_since_epoch().count();
  return Stamp{day * 86400 + h * 3600 + mi * 60 + std::min(se, 59) - offset, nanos};
}

std::string format_ms(sys_time<milliseconds> ms) {
  auto day = floor<days>(ms);
  year_month_day ymd(day);
  hh_mm_ss hms(ms - day);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                int(hms.seconds().count()), int(hms.subseconds().count()));
  return buf;
}

}  // namespace

std::optional<Instant> parse_rfc3339(std::string_view text) {
  auto p = parse_stamp(text);
  // An Instant counts nanoseconds: it spans the years 1678–2261.
  constexpr int64_t kReach = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  if (!p || p->secs > kReach || p->secs < -kReach) return std::nullopt;
  return Instant(seconds(p->secs)) + nanoseconds(p->nanos);
}

std::optional<int64_t> parse_rfc3339_seconds(std::string_view text) {
  auto p = parse_stamp(text);
  if (!p) return std::nullopt;
  return p->secs;
}

std::string format_utc_rfc3339(Instant t) { return format_ms(floor<milliseconds>(t)); }

sys_days LocalTime::date() const {
  return sys_days(std::chrono::year{year} / std::chrono::month{unsigned(month)} / std::chrono::day{unsigned(day)});
}

LocalTime local_time(sys_seconds t) {
  int64_t secs = t.time_since_epoch().count();
  LocalTime out;
  if (auto tm = local_tm(secs)) {
    out.year = tm->tm_year + 1900;
    out.month = tm->tm_mon + 1;
    out.day = tm->tm_mday;
    out.hour = tm->tm_hour;
    out.minute = tm->tm_min;
    out.second = tm->tm_sec;
    out.utc_offset = tm->tm_gmtoff;
    return out;
  }
  auto day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss hms(t - day);
  out.year = int(ymd.year());
  out.month = int(unsigned(ymd.month()));
  out.day = int(unsigned(ymd.day()));
  out.hour = int(hms.hours().count());
  out.minute = int(hms.minutes().count());
  out.second = int(hms.seconds().count());
  return out;
}

LocalTime local_time(Instant t) { return local_time(floor<seconds>(t)); }

long utc_offset_at(sys_seconds t) { return offset_at_seconds(t.time_since_epoch().count()); }

long utc_offset_at(Instant t) { return utc_offset_at(floor<seconds>(t)); }

std::string local_date(Instant t) {
  LocalTime l = local_time(t);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", l.year, l.month, l.day);
  return buf;
}

std::string local_rfc3339(Instant t) {
  auto secs = floor<seconds>(t);
  auto frac = duration_cast<nanoseconds>(t - secs).count();
  LocalTime l = local_time(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", l.year, l.month, l.day, l.hour, l.minute, l.second);
  std::string out = buf;
  if (frac != 0) {
    char f[32];
    if (frac % 1'000'000 == 0) {
      std::snprintf(f, sizeof f, ".%03lld", static_cast<long long>(frac / 1'000'000));
    } else if (frac % 1'000 == 0) {
      std::snprintf(f, sizeof f, ".%06lld", static_cast<long long>(frac / 1'000));
    } else {
      std::snprintf(f, sizeof f, ".%09lld", static_cast<long long>(frac));
    }
    out += f;
  }
  long off = l.utc_offset;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char o[24];
  std::snprintf(o, sizeof o, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  return out + o;
}

sys_seconds local_day_start(sys_days day) {
  // Offsets lie within ±16 hours, so the day starts inside this window. It is
  // cut where the offset changes; in each piece the local date reaches `day`
  // at utc_midnight − offset, and the first piece where that happens gives
  // the answer (the piece's own start when the clocks jumped past midnight).
  const int64_t midnight = day.time_since_epoch().count() * 86400;
  const int64_t lo = midnight - 16 * 3600, hi = midnight + 16 * 3600;
  int64_t start = lo;
  long offset = offset_at_seconds(start);
  for (int piece = 0; piece < 8 && start <= hi; ++piece) {
    int64_t end = hi + 1;
    if (offset_at_seconds(hi) != offset) {
      int64_t a = start, b = hi;  // offset at a is the piece's, at b another
      while (b - a > 1) {
        int64_t m = a + (b - a) / 2;
        (offset_at_seconds(m) == offset ? a : b) = m;
      }
      end = b;
    }
    int64_t first = std::max(start, midnight - offset);
    if (first < end) return sys_seconds(seconds(first));
    start = end;
    offset = offset_at_seconds(start);
  }
  return sys_seconds(seconds(midnight));
}

std::optional<UtcBounds> local_days_bounds(sys_days from, sys_days to) {
  const sys_seconds first = kFirstDay, past = kLastDay + days(1);
  sys_seconds lo = local_day_start(from), hi = local_day_start(to + days(1));
  if (lo < first || lo >= past || hi < first || hi >= past) return std::nullopt;
  return UtcBounds{format_ms(lo), format_ms(hi)};
}

}  // namespace tillane
