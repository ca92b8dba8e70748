#include "svc/printing/printer_text.h"

#include <cstdio>

namespace tillane {

namespace {

// Decodes one UTF-8 character at s[i]; false for a malformed sequence, which
// then counts as one bad byte.
bool decode_one(std::string_view s, size_t i, char32_t& cp, size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    len = 1;
    return true;
  }
  if (c >= 0xc2 && c <= 0xdf) len = 2, cp = c & 0x1f;
  else if (c >= 0xe0 && c <= 0xef) len = 3, cp = c & 0x0f;
  else if (c >= 0xf0 && c <= 0xf4) len = 4, cp = c & 0x07;
  else return false;
  if (i + len > s.size()) return false;
  for (size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xc0) != 0x80) return false;
    cp = (cp << 6) | (cc & 0x3f);
  }
  // Overlong forms and surrogates are not characters.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kMin[len] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
}

char printer_byte(char32_t cp) {
  if (cp < 0x80) {
    // Control bytes other than white space would reach the printer as
    // commands (ESC, GS, DLE…): a name could cut the paper or open the drawer.
    bool space = cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r';
    if ((cp < 0x20 && !space) || cp == 0x7f) return '?';
    return static_cast<char>(cp);
  }
  switch (cp) {
    case 0x00d7: return 'x';
    case 0x00b7: case 0x2013: case 0x2014: case 0x2022: case 0x2212: return '-';
    case 0x2018: case 0x2019: return '\'';
    case 0x201c: case 0x201d: return '"';
    default: return '?';
  }
}

}  // namespace

std::string to_printer_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Runs of printable ASCII go across as they are.
    size_t run = i;
    while (run < text.size() && text[run] >= 0x20 && text[run] < 0x7f) ++run;
    if (run > i) {
      out.append(text, i, run - i);
      i = run;
      continue;
    }
    char32_t cp;
    size_t len;
    if (decode_one(text, i, cp, len)) {
      out.push_back(printer_byte(cp));
      i += len;
    } else {
      out.push_back('?');
      ++i;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    size_t len;
    if (!decode_one(text, i, cp, len)) return false;
    i += len;
  }
  return true;
}

std::string receipt_money(int64_t paisa) {
  uint64_t mag = paisa < 0 ? 0 - static_cast<uint64_t>(paisa) : static_cast<uint64_t>(paisa);
  uint64_t rupees = mag / 100;
  auto rest = static_cast<unsigned>(mag % 100);
  std::string digits = std::to_string(rupees);
  std::string out;
  out.reserve(digits.size() + 12);
  if (paisa < 0) out.push_back('-');
  // The last three digits form a group; the digits before them go in twos.
  size_t head = digits.size() > 3 ? digits.size() - 3 : 0;
  for (size_t k = 0; k < head; ++k) {
    if (k > 0 && (head - k) % 2 == 0) out.push_back(',');
    out.push_back(digits[k]);
  }
  if (head > 0) out.push_back(',');
  out.append(digits, head);
  if (rest > 0) {
    out.push_back('.');
    out.push_back(static_cast<char>('0' + rest / 10));
    out.push_back(static_cast<char>('0' + rest % 10));
  }
  return out;
}

uint32_t receipt_width_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 80;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 80;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return 80;
  }
  return static_cast<uint32_t>(v);
}

std::vector<std::string> receipt_non_empty(std::vector<std::string> texts) {
  std::vector<std::string> out;
  for (auto& t : texts)
    if (!t.empty()) out.push_back(std::move(t));
  return out;
}

std::string receipt_local_time(SysTime t) {
  LocalTime l = local_time(t);
  int h12 = l.hour % 12 == 0 ? 12 : l.hour % 12;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d %s", l.day, l.month, l.year, h12, l.minute,
                l.hour < 12 ? "AM" : "PM");
  return buf;
}

}  // namespace tillane
