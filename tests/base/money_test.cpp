#include "base/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tillane {

TEST(RoundHalfAway, HalvesGoAwayFromZeroAndTheEndsSaturate) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* rule;
    double in;
    int64_t out;
  } cases[] = {
      {"a half goes up", 2.5, 3},
      {"a negative half goes down", -2.5, -3},
      {"a small half", 0.5, 1},
      {"a small negative half", -0.5, -1},
      {"below a half goes down", 1.4, 1},
      {"just below a half is no half", 0.49999999999999994, 0},
      {"a whole number stays", 12550.0, 12550},
      {"negative zero is zero", -0.0, 0},
      {"the largest double below 2^63 is kept", 9223372036854774784.0, 9223372036854774784},
      {"2^63 saturates", 9223372036854775808.0, kMax},
      {"far beyond saturates", 1e300, kMax},
      {"infinity saturates", std::numeric_limits<double>::infinity(), kMax},
      {"-2^63 is the smallest integer", -9223372036854775808.0, kMin},
      {"far below saturates", -1e300, kMin},
      {"minus infinity saturates", -std::numeric_limits<double>::infinity(), kMin},
      {"not a number is zero", std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(round_half_away(c.in), c.out) << c.rule;
}

}  // namespace tillane
