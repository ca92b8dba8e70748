// Holds a copy's background reads in their read transaction; lets them go
// at the end, or after ten seconds so that a call that waits for one can't
// hang the test (and is told by `waited`).
#pragma once
#include <atomic>
#include <chrono>
#include <thread>

namespace tillane::testing {

template <void (*Hold)(bool), int (*Held)()>
class HeldReads {
 public:
  HeldReads() {
    Hold(true);
    watchdog_ = std::thread([this] {
      for (int i = 0; i < 10000 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!done_) waited = true;
      Hold(false);
    });
  }
  ~HeldReads() { release(); }
  void release() {
    done_ = true;
    if (watchdog_.joinable()) watchdog_.join();
  }
  // Until a read waits in its transaction.
  static bool wait_for_one() {
    for (int i = 0; i < 10000; ++i) {
      if (Held() > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::atomic<bool> waited{false};

 private:
  std::atomic<bool> done_{false};
  std::thread watchdog_;
};

}  // namespace tillane::testing
