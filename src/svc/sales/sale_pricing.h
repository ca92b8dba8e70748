// The arithmetic of a bill: rounding halves away from zero, the shortest
// decimal text of percents and rupee amounts in staff messages, and the
// tolerance used on every percentage test. Pure functions.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include "base/text.h"

namespace tillane {

// Percent tests compare against limit + kPctEpsilon.
inline constexpr double kPctEpsilon = 0.000000001;

// Nearest whole number, halves away from zero; beyond the 64-bit range the
// largest or smallest integer, a value that is not a number 0.
int64_t round_half_away(double v);

// Shortest decimal text that reads back as the same number: 10, 12.5.
std::string shortest_decimal(double v);


// A decimal setting value; none when the whole text is not a finite number.
std::optional<double> parse_decimal(const std::string& text);

}  // namespace tillane
