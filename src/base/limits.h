// Bounds on every quantity, amount and cost the program accepts. No shop
// comes near them, and they keep every sum the program computes inside 64
// bits: a million lines of the largest amount still fit, and a quantity times
// the largest price is checked before it is stored.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tillane {

// Base units (tablets, grams, pieces) in one quantity or on one batch.
inline constexpr int64_t kMaxQuantity = 1'000'000'000;
// Paisa in one amount (a price, a payment, a line or bill total): Rs 1,000 crore.
inline constexpr int64_t kMaxMoney = 1'000'000'000'000;
// Paisa per base unit for a cost (a real number).
inline constexpr double kMaxCost = 1e12;
// Paisa counted in one cash drawer: Rs 10 crore.
inline constexpr int64_t kMaxDrawerCash = 10'000'000'000;

// Unicode characters in a name (a product, customer, supplier, doctor, staff
// member, unit, phone number or other short field of a record).
inline constexpr size_t kMaxNameLength = 200;
// Unicode characters in a note, address, reason or other free text.
inline constexpr size_t kMaxNoteLength = 2000;
// Unicode characters in a search text. Searches run as LIKE patterns, which
// SQLite refuses beyond its pattern length.
inline constexpr size_t kMaxSearchLength = 200;

// True when the UTF-8 text has at most max characters.
inline bool text_within(std::string_view s, size_t max) {
  if (s.size() <= max) return true;
  size_t chars = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80 && ++chars > max) return false;
  return true;
}
inline bool text_within(const std::string& s, size_t max) { return text_within(std::string_view(s), max); }
inline bool text_within(const std::optional<std::string>& s, size_t max) { return !s || text_within(*s, max); }

// "{what} can't be longer than {max} characters.", the count grouped by thousands.
inline std::string too_long(std::string_view what, size_t max) {
  std::string digits = std::to_string(max), n;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) n += ',';
    n += digits[i];
  }
  return std::string(what) + " can't be longer than " + n + " characters.";
}

// The refusal of a search text past kMaxSearchLength.
inline std::string search_too_long() { return too_long("The search text", kMaxSearchLength); }

inline bool quantity_in_range(int64_t q) { return q >= -kMaxQuantity && q <= kMaxQuantity; }
inline bool money_in_range(int64_t m) { return m >= -kMaxMoney && m <= kMaxMoney; }
inline bool cost_in_range(double c) { return std::isfinite(c) && c >= -kMaxCost && c <= kMaxCost; }

// a * b, or nothing when the product leaves the money range.
inline std::optional<int64_t> checked_money_product(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out) || !money_in_range(out)) return std::nullopt;
  return out;
}

}  // namespace tillane
