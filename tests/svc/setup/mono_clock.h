// A monotonic clock the wrong-PIN tally reads in tests, moved by hand.
#pragma once
#include <chrono>

#include "svc/setup/lockout.h"

namespace tillane::testing {

class ManualMonoClock {
 public:
  ManualMonoClock() {
    set_monotonic_clock_for_tests([this] { return now_; });
  }
  ~ManualMonoClock() { set_monotonic_clock_for_tests(nullptr); }
  void advance(std::chrono::milliseconds d) { now_ += d; }

 private:
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

}  // namespace tillane::testing
