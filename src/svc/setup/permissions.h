// The permission catalogue, the system roles and the checks every command
// uses. Checks read only the command's own copy of the session; the role named
// exactly "Owner" passes every key.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_state.h"
#include "lib/session.h"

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

}  // namespace tillane
