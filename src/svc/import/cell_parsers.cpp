#include "svc/import/cell_parsers.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "base/dates.h"
#include "base/text.h"
#include "base/case_fold.h"
#include "base/money.h"

namespace tillane {

namespace {

std::optional<double> read_decimal(std::string_view text) {
  std::string kept;
  for (char c : text)
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') kept.push_back(c);
  if (kept.empty()) return std::nullopt;
  size_t i = kept[0] == '-' ? 1 : 0;
  int points = 0, digits = 0;
  for (size_t k = i; k < kept.size(); ++k) {
    if (kept[k] == '.') ++points;
    else if (kept[k] == '-') return std::nullopt;
    else ++digits;
  }
  if (points > 1 || digits == 0) return std::nullopt;
  return std::strtod(kept.c_str(), nullptr);
}

// "YYYY-MM-DD" of a real day of the years 0000–9999.
std::string date_text(int y, int m, int d) {
  using namespace std::chrono;
  return format_date(sys_days(year{y} / month{unsigned(m)} / day{unsigned(d)}));
}

// Reads `text` whole by a pattern of %Y (4 digits), %y (1–2), %m and %d (1–2) and literal characters.
std::optional<std::string> by_pattern(std::string_view text, std::string_view pattern) {
  int y = -1, m = -1, d = -1;
  size_t p = 0;
  auto number = [&](size_t min, size_t max, int& out) {
    size_t start = p;
    while (p < text.size() && p - start < max && text[p] >= '0' && text[p] <= '9') ++p;
    if (p - start < min) return false;
    out = std::stoi(std::string(text.substr(start, p - start)));
    return true;
  };
  for (size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] == '%') {
      char f = pattern[++k];
      if (f == 'Y' && !number(4, 4, y)) return std::nullopt;
      if (f == 'y') {
        if (!number(1, 2, y)) return std::nullopt;
        y += y < 70 ? 2000 : 1900;
      }
      if (f == 'm' && !number(1, 2, m)) return std::nullopt;
      if (f == 'd' && !number(1, 2, d)) return std::nullopt;
    } else {
      if (p >= text.size() || text[p] != pattern[k]) return std::nullopt;
      ++p;
    }
  }
  if (p != text.size() || !is_real_day(y, m, d)) return std::nullopt;
  return date_text(y, m, d);
}

std::optional<int64_t> whole(std::string_view s, bool allow_minus) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '+' || (allow_minus && s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return neg ? -v : v;
}

}  // namespace

std::optional<int64_t> parse_number_cell(std::string_view text) {
  auto v = read_decimal(text);
  if (!v) return std::nullopt;
  return round_half_away(*v * 100.0);
}

std::optional<double> parse_quantity_cell(std::string_view text) { return read_decimal(text); }

bool parse_flag_cell(std::string_view text) {
  std::string t = lower_unicode(trim(text));
  return t == "1" || t == "x" || t == "y" || t == "rx" || t == "yes" || t == "true" || t == "\xE2\x9C\x93";
}

ExpiryCell parse_expiry_cell(std::string_view raw) {
  std::string text = trim(raw);
  if (text.empty()) return {};
  for (const char* p : {"%Y-%m-%d", "%d/%m/%Y", "%d-%m-%Y", "%d.%m.%Y", "%d/%m/%y", "%d-%m-%y", "%Y/%m/%d"})
    if (auto d = by_pattern(text, p)) return {d, false};

  std::vector<std::string> pieces;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '.' || c == '/') {
      if (!cur.empty()) pieces.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) pieces.push_back(cur);
  if (pieces.size() == 2) {
    std::optional<int64_t> month = whole(pieces[0], false);
    if (!month) {
      static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
      std::string lower = lower_unicode(pieces[0]);
      for (int i = 0; i < 12 && !month; ++i)
        if (lower.starts_with(names[i])) month = i + 1;
    }
    std::optional<int64_t> year = whole(pieces[1], true);
    if (month && year && *month >= 1 && *month <= 12 && *year > -100000 && *year < 100000) {
      int y = static_cast<int>(*year < 100 ? *year + 2000 : *year);
      using namespace std::chrono;
      year_month_day_last last{year_month_day_last{std::chrono::year{y}, month_day_last{std::chrono::month{static_cast<unsigned>(*month)}}}};
      if (last.ok() && is_real_day(y, static_cast<int>(*month), static_cast<int>(static_cast<unsigned>(last.day()))))
        return {date_text(y, static_cast<int>(*month), static_cast<int>(static_cast<unsigned>(last.day()))), false};
    }
  }
  return {std::nullopt, true};
}

}  // namespace tillane
