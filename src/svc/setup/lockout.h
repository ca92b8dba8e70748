// The wrong-PIN lock-out shared by sign-in, confirm_pin and approvals. The
// tally lives in AppState behind its own mutex; each function here takes that
// mutex alone for a moment (never while holding the session mutex), so it may
// be called with or without the database connection locked; with_checked_pin
// takes the connection itself. The tally reads the monotonic clock of
// db/clock.h (steady_now), which tests move with the one test clock.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "svc/setup/pins.h"

namespace tillane {

inline constexpr uint32_t kMaxWrongPins = 5;
inline constexpr std::chrono::seconds kLockWindow{60};

// Fails with Invalid "Too many wrong PINs. Try again in {} seconds." while the
// user has five or more wrong PINs and the last is under a minute old.
void check_pin_lockout(AppState& state, const std::string& user_id);
// Counts one wrong PIN (a gap of more than a minute restarts at 1); returns the count.
uint32_t count_wrong_pin(AppState& state, const std::string& user_id);
// Forgets the user's wrong PINs (a right PIN).
void clear_wrong_pins(AppState& state, const std::string& user_id);
// Keeps the tally after a PIN was checked: a right PIN forgets the wrong ones,
// a wrong PIN is counted. Returns 0 for a right PIN, else the number of wrong
// PINs so far.
uint32_t note_pin_result(AppState& state, const std::string& user_id, bool right);

// Checks a PIN against the user's stored hash without holding the database
// connection while Argon2 runs (tens of milliseconds). `sql` reads the hash
// (one parameter, the user id); `missing` is called, and must throw, when it
// gives no row. The hash is read again with the connection locked; if it
// changed meanwhile the PIN is checked again. Then, still locked, the tally
// is kept and `then(db, wrong)` runs, `wrong` as note_pin_result gives it.
// Call without the database connection locked.
template <class Missing, class Then>
auto with_checked_pin(AppState& state, const std::string& user_id, std::string_view pin, std::string_view sql,
                      Missing missing, Then then) {
  std::optional<std::string> hash = state.lock_db()->opt_text(sql, user_id);
  for (;;) {
    if (!hash) missing();
    const bool right = verify_pin(*hash, pin);
    auto db = state.lock_db();
    std::optional<std::string> now = db->opt_text(sql, user_id);
    if (now != hash) {
      hash = std::move(now);
      continue;
    }
    return then(*db, note_pin_result(state, user_id, right));
  }
}

}  // namespace tillane
