// Cash shifts: one staff member's turn at the drawer of one computer, open
// while closed_at is null. Opening and closing lock the database connection
// themselves, write the row and its audit entry in one transaction and replace
// the held session (its shift id) before they release the connection:
// database mutex first, then the session mutex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/session.h"
#include "db/connection.h"
#include "svc/sales/shift_summary.h"

namespace tillane {

// The user's newest open shift on the computer, or none.
std::optional<std::string> find_open_shift(db::Db& db, const std::string& user_id, const std::string& device_id);

// Takes over the user's open shift on this computer, or opens one with the
// opening cash (0 when below 0). Sets the held session's shift id and returns
// the session.
Session open_shift(AppState& state, Session s, int64_t opening_cash);

// The counted cash of the last closed shift of the computer; none when there
// is none or its count is null.
std::optional<int64_t> last_closing_cash(db::Db& db, const std::string& device_id);

// Closes the session's shift with its expected cash from the summary taken
// just before, clears the held session's shift id and returns that summary.
// A shift already closed is refused, and the session lets go of it all the same.
ShiftSummary close_shift(AppState& state, Session s, int64_t counted_cash,
                         const std::optional<std::string>& notes);

}  // namespace tillane
