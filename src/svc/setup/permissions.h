// The permission catalogue, the system roles and the checks every command
// uses. Checks read only the command's own copy of the session; the role named
// exactly "Owner" passes every key.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "app/app_state.h"
#include "base/json.h"
#include "app/session.h"
#include "svc/setup/pins.h"
#include "svc/setup/sessions.h"

namespace tillane {

struct PermissionInfo {
  const char* key;
  const char* group;
  const char* label;
};
// The eighteen permission keys in catalogue order.
extern const std::array<PermissionInfo, 18> kPermissions;

struct SystemRole {
  const char* name;
  const char* code;  // one letter per catalogue key: 'a' allow, 'p' approval, else deny
};
// The seven roles made at set-up, in order.
extern const std::array<SystemRole, 7> kSystemRoles;

// Pairs the catalogue with the code's letters, stopping at the shorter.
std::map<std::string, std::string> build_permission_map(std::string_view code);

std::string perm_level(const Session& s, std::string_view key);
bool can(const Session& s, std::string_view key);
// Passes on "allow"; ApprovalRequired on "approval"; Forbidden otherwise.
void require_perm(const Session& s, std::string_view key, std::string_view action);

// The command's copy of the signed-in session, or NoSession.
Session require_session(AppState& state);
// Replaces the session slot (sign-in, set-up, closing a shift, sign-out).
void set_session(AppState& state, std::optional<Session> s);

// An approval given on the spot: the approver's user id and PIN.
// What a check of an approval's PIN made before the database connection was
// locked found: the PIN checked, the stored hash it was checked against and
// whether it matched. Never decoded from the interface.
struct PinVerdict {
  std::string pin;
  std::string hash;
  bool right = false;
};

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
std::optional<std::string> require_or_approve(AppState& state, db::Db& db, const Session& s,
                                              std::string_view key, std::string_view action,
                                              const std::optional<Approval>& approval);

// Checks an approver's PIN (counted in the wrong-PIN tally, honouring its
// lock-out) and that the approver's role, read fresh, allows the key.
// Failures are Invalid with the texts shown to the person approving. Uses the
// approval's earlier check when the stored hash has not changed since.
Approver verify_approver_pin(AppState& state, db::Db& db, const Approval& approval, std::string_view key);

// The active staff who may approve `key`, as [user id, "name · role"] pairs;
// non-owners first, then the Owner-role users, each by name.
Json list_approvers(db::Db& db, std::string_view key);

}  // namespace tillane
