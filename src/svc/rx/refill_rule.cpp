#include "svc/rx/refill_rule.h"

#include <chrono>
#include <ctime>

namespace tillane {

namespace {

bool digits(const std::string& s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a "YYYY-MM-DD" that names a real day.
std::optional<int64_t> day_number(int y, int m, int d) {
  using namespace std::chrono;
  year_month_day ymd{year{y}, month{unsigned(m)}, day{unsigned(d)}};
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd).time_since_epoch().count();
}

std::optional<int64_t> parse_date(const std::string& s) {
  int y, m, d;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits(s, 0, 4, y) || !digits(s, 5, 2, m) ||
      !digits(s, 8, 2, d))
    return std::nullopt;
  return day_number(y, m, d);
}

std::string format_day(int64_t days) {
  using namespace std::chrono;
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return buf;
}

// 9999-12-31: the last day a "YYYY-MM-DD" text can name.
constexpr int64_t kLastDay = 2932896;

}  // namespace

std::optional<int64_t> parse_rfc3339_seconds(const std::string& s) {
  int y, mo, d, h, mi, se;
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || !digits(s, 0, 4, y) || !digits(s, 5, 2, mo) ||
      !digits(s, 8, 2, d))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  if (h > 23 || mi > 59 || se > 60) return std::nullopt;
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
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
  auto day = day_number(y, mo, d);
  if (!day) return std::nullopt;
  return *day * 86400 + h * 3600 + mi * 60 + std::min(se, 59) - offset;
}

RefillState refill_state(const std::string& status, int64_t dispensed, int64_t refills_allowed,
                         const std::optional<std::string>& last_dispensed, int64_t longest_days,
                         const std::string& today) {
  RefillState out;
  if (status != "active" || dispensed < 1 || dispensed > refills_allowed || !last_dispensed) return out;
  auto secs = parse_rfc3339_seconds(*last_dispensed);
  if (!secs) return out;
  int64_t n = longest_days < 1 ? 1 : longest_days;
  // The local calendar date of the last supply, at the zone's offset then.
  std::time_t t = static_cast<std::time_t>(*secs);
  std::tm local{};
  if (!localtime_r(&t, &local)) return out;
  auto last_day = day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  auto today_day = parse_date(today);
  if (!last_day || !today_day) return out;
  if (n > kLastDay - *last_day) return out;  // the due date would leave the calendar
  int64_t due = *last_day + n;
  out.next_due = format_day(due);
  out.due = *today_day >= due - 2;
  return out;
}

}  // namespace tillane
