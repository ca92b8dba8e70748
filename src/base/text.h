// Small text helpers used by nearly every service.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tillane {

// Trims Unicode white space from both ends; none when nothing is left.
std::optional<std::string> trim_opt(const std::optional<std::string>& s);
// Trims Unicode white space from both ends.
std::string trim(std::string_view s);
// Paisa as rupees for messages: 12500 → "125", 12550 → "125.50", -250 → "-2.50".
std::string fmt_rupees(int64_t paisa);
// Paisa as rupees without grouping or trailing zeros, for audit texts:
// 12345 → "123.45", 12300 → "123", 12350 → "123.5", -250 → "-2.5".
std::string rupees_shortest(int64_t paisa);
// The parts with sep between them.
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// The first n Unicode characters of UTF-8 text (never splits a character).
std::string utf8_prefix(std::string_view s, size_t n);
// Number of Unicode characters in UTF-8 text.
size_t utf8_length(std::string_view s);
// Decodes the code point at byte i; returns its length (1 for a bad byte,
// which is then taken as its own value).
size_t utf8_decode(std::string_view s, size_t i, char32_t& cp);
// Appends a code point as UTF-8.
void utf8_append(std::string& out, char32_t cp);
// Unicode White_Space.
bool is_white_space(char32_t c);
// Decimal digits only (no sign, no spaces) within the unsigned 32-bit range.
std::optional<uint32_t> parse_u32(std::string_view s);
// ASCII lower case.
std::string lower_ascii(std::string_view s);

}  // namespace tillane
