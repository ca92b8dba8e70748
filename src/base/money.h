// Rounding of money and quantities computed in floating point: every amount
// that leaves a multiplication or a division as a double becomes integer
// paisa (or whole units) here, so the whole program rounds one way. Pure.
#pragma once
#include <cstdint>

namespace tillane {

// Nearest whole number, halves away from zero; beyond the 64-bit range the
// largest or smallest integer, a value that is not a number 0.
int64_t round_half_away(double v);

}  // namespace tillane
