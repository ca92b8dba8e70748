// The test clock held still for one test and moved by hand; the wrong-PIN
// tally reads its monotonic side.
#pragma once
#include <chrono>

#include "db/clock.h"

namespace tillane::testing {

class ManualMonoClock {
 public:
  ManualMonoClock() { set_clock_for_tests(now()); }
  ~ManualMonoClock() { set_clock_for_tests(std::nullopt); }
  void advance(std::chrono::milliseconds d) { advance_clock_for_tests(d); }
};

}  // namespace tillane::testing
