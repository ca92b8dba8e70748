// The arithmetic of a bill: rounding (base/money.h), the shortest
// decimal text of percents and rupee amounts in staff messages, and the
// tolerance used on every percentage test. Pure functions.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include "base/money.h"
#include "base/text.h"

namespace tillane {

// Percent tests compare against limit + kPctEpsilon.
inline constexpr double kPctEpsilon = 0.000000001;

// Shortest decimal text that reads back as the same number: 10, 12.5.
std::string shortest_decimal(double v);


// A decimal setting value; none when the whole text is not a finite number.
std::optional<double> parse_decimal(const std::string& text);

}  // namespace tillane
