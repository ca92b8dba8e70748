// Sign-in, confirming one's own PIN and the sign-in list. login and
// confirm_pin take the database connection themselves (after the lock-out
// test, which takes only the tally's mutex) and check the PIN with it
// released; call them without it.
#pragma once
#include <string>

#include "app/app_state.h"
#include "base/json.h"
#include "app/session.h"

namespace tillane {

// Checks the PIN with the lock-out, builds the session (with this computer's
// open shift of the user), writes the sign_in audit entry and holds the session.
Session login(AppState& state, const std::string& user_id, const std::string& pin);

// The signed-in user's PIN, checked again; wrong PINs count in the tally.
bool confirm_pin(AppState& state, const std::string& pin);

// Active staff for the sign-in screen: Owner-role users first, then by name.
// Call with the database connection locked.
Json list_login_users(db::Db& db);

}  // namespace tillane
