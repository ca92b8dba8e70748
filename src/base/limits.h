// Bounds on every quantity, amount and cost the program accepts. No shop
// comes near them, and they keep every sum the program computes inside 64
// bits: a million lines of the largest amount still fit, and a quantity times
// the largest price is checked before it is stored.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>

namespace tillane {

// Base units (tablets, grams, pieces) in one quantity or on one batch.
inline constexpr int64_t kMaxQuantity = 1'000'000'000;
// Paisa in one amount (a price, a payment, a line or bill total): Rs 1,000 crore.
inline constexpr int64_t kMaxMoney = 1'000'000'000'000;
// Paisa per base unit for a cost (a real number).
inline constexpr double kMaxCost = 1e12;
// Paisa counted in one cash drawer: Rs 10 crore.
inline constexpr int64_t kMaxDrawerCash = 10'000'000'000;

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
