#include "base/money.h"

#include <cmath>
#include <limits>

namespace tillane {

int64_t round_half_away(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  // 2^63 is exactly representable; anything at or past it saturates.
  if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

}  // namespace tillane
