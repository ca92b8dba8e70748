#include "base/text.h"

#include <cstdio>
#include <vector>

namespace tillane {

size_t utf8_decode(std::string_view s, size_t i, char32_t& cp) {
  unsigned char c = s[i];
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  if (len == 1) {
    cp = c;
    return 1;
  }
  cp = c & (0x7f >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return len;
}

void utf8_append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

std::string trim(std::string_view s) {
  size_t start = 0, end = s.size();
  while (start < end) {
    char32_t cp;
    size_t n = utf8_decode(s, start, cp);
    if (!is_white_space(cp)) break;
    start += n;
  }
  // Walk forward to find the last non-space character.
  size_t last_end = start;
  for (size_t i = start; i < end;) {
    char32_t cp;
    size_t n = utf8_decode(s, i, cp);
    if (!is_white_space(cp)) last_end = i + n;
    i += n;
  }
  return std::string(s.substr(start, last_end - start));
}

std::optional<std::string> trim_opt(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string t = trim(*s);
  if (t.empty()) return std::nullopt;
  return t;
}

std::string fmt_rupees(int64_t paisa) {
  // Whole-number arithmetic: the same text as two decimals of paisa / 100,
  // without a floating-point error on very large amounts.
  uint64_t mag = paisa < 0 ? uint64_t{0} - static_cast<uint64_t>(paisa) : static_cast<uint64_t>(paisa);
  std::string out = paisa < 0 ? "-" : "";
  out += std::to_string(mag / 100);
  if (unsigned cents = mag % 100; cents != 0) {
    out += '.';
    out += static_cast<char>('0' + cents / 10);
    out += static_cast<char>('0' + cents % 10);
  }
  return out;
}

std::string rupees_shortest(int64_t paisa) {
  std::string out = fmt_rupees(paisa);
  if (out.size() > 3 && out[out.size() - 3] == '.' && out.back() == '0') out.pop_back();
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string utf8_prefix(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    char32_t cp;
    i += utf8_decode(s, i, cp);
    ++count;
  }
  return std::string(s.substr(0, i));
}

size_t utf8_length(std::string_view s) {
  size_t i = 0, count = 0;
  while (i < s.size()) {
    char32_t cp;
    i += utf8_decode(s, i, cp);
    ++count;
  }
  return count;
}

std::optional<uint32_t> parse_u32(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace tillane
