// Approvals given on the spot: a manager allows an action the signed-in
// role may not do by entering their own PIN. The approval record comes from
// the interface; the checks run with the database connection locked by the
// calling command, and count wrong PINs in AppState's tally under its mutex.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"
#include "svc/setup/permissions.h"

namespace tillane {

// What a check of an approval's PIN made before the database connection was
// locked found: the PIN checked, the stored hash it was checked against and
// whether it matched. Never decoded from the interface.
struct PinVerdict {
  std::string pin;
  std::string hash;
  bool right = false;
};

// An approval given on the spot: the approver's user id and PIN.
struct Approval {
  std::string user_id;
  std::string pin;
  std::optional<PinVerdict> checked = std::nullopt;  // set by check_approval_ahead
};
// Reads {userId, pin}; throws DecodeError on a bad shape.
Approval decode_approval(const Json& v);

struct Approver {
  std::string user_id;
  std::string name;
};

// Checks the approval's PIN before the database connection is locked, so
// that require_or_approve and verify_approver_pin, called with it locked, need
// not run Argon2 (tens of milliseconds) while they hold it. Counts nothing in
// the tally; those do, as before. Call without the connection locked.
void check_approval_ahead(AppState& state, std::optional<Approval>& approval);

// For actions a manager may allow on the spot (sale, return). Passes with no
// approver when the session's role allows the key; without an approval fails
// with ApprovalRequired; otherwise checks the approval and gives the
// approver's name. Call with the database connection locked (`db` is it),
// after check_approval_ahead.
std::optional<std::string> require_or_approve(AppState& state, db::Db& db, const Session& s, Perm key,
                                              std::string_view action, const std::optional<Approval>& approval);

// Checks an approver's PIN (counted in the wrong-PIN tally, honouring its
// lock-out) and that the approver's role, read fresh, allows the key.
// Failures are Invalid with the texts shown to the person approving. Uses the
// approval's earlier check when the stored hash has not changed since.
Approver verify_approver_pin(AppState& state, db::Db& db, const Approval& approval, Perm key);

// The active staff who may approve `key`, as [user id, "name · role"] pairs;
// non-owners first, then the Owner-role users, each by name. A role whose
// stored permissions can't be read fails with Invalid naming it.
Json list_approvers(db::Db& db, Perm key);

}  // namespace tillane
