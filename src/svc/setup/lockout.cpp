#include "svc/setup/lockout.h"

#include "db/clock.h"
#include "errors/app_error.h"

namespace tillane {

void check_pin_lockout(AppState& state, const std::string& user_id) {
  auto now = steady_now();
  std::optional<int64_t> wait = state.with_login_failures([&](auto& tally) -> std::optional<int64_t> {
    auto it = tally.find(user_id);
    if (it == tally.end() || it->second.count < kMaxWrongPins) return std::nullopt;
    auto elapsed = now - it->second.last;  // measured once for the test and the number
    if (elapsed >= kLockWindow) return std::nullopt;
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    return kLockWindow.count() - whole;
  });
  if (wait) fail_invalid("Too many wrong PINs. Try again in " + std::to_string(*wait) + " seconds.");
}

uint32_t count_wrong_pin(AppState& state, const std::string& user_id) {
  auto now = steady_now();
  return state.with_login_failures([&](auto& tally) {
    auto [it, fresh] = tally.try_emplace(user_id, LoginFailure{0, now});
    LoginFailure& f = it->second;
    if (now - f.last <= kLockWindow)
      ++f.count;
    else
      f.count = 1;
    f.last = now;
    return f.count;
  });
}

void clear_wrong_pins(AppState& state, const std::string& user_id) {
  state.with_login_failures([&](auto& tally) { tally.erase(user_id); });
}

uint32_t note_pin_result(AppState& state, const std::string& user_id, bool right) {
  if (!right) return count_wrong_pin(state, user_id);
  clear_wrong_pins(state, user_id);
  return 0;
}

}  // namespace tillane
