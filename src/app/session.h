// Session: the signed-in staff member, held in memory only in AppState's
// session slot. Commands copy it with require_session (taking and releasing
// the session mutex) before they lock the database; the copy is theirs for
// the whole call.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/permission.h"
#include "base/json.h"
#include "db/audit.h"

namespace tillane {

struct Session {
  std::string user_id;
  std::string name;
  std::string role_id;
  std::string role_name;
  PermMap permissions;  // the role's, as read at sign-in
  std::optional<std::string> shift_id;
};

class AppState;

// The command's copy of the signed-in session, or NoSession.
Session require_session(AppState& state);
// Replaces the session slot (sign-in, set-up, closing a shift, sign-out).
void set_session(AppState& state, std::optional<Session> s);

// The audit writer for a signed-in user (or "System" without one).
inline void write_audit(db::Db& db, const std::optional<Session>& session, std::string_view device_id,
                        std::string_view action, std::string_view entity, std::string_view entity_id,
                        std::string_view summary, const std::optional<Json>& details = std::nullopt) {
  std::optional<AuditUser> user;
  if (session) user = AuditUser{session->user_id, session->name};
  write_audit(db, user, device_id, action, entity, entity_id, summary, details);
}

}  // namespace tillane
