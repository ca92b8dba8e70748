// Session: the signed-in staff member, held in memory only in AppState.
// Commands copy it (taking and releasing the session mutex) before they lock
// the database; the copy is theirs for the whole call.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "db/audit.h"

namespace tillane {

struct Session {
  std::string user_id;
  std::string name;
  std::string role_id;
  std::string role_name;
  // Permission key to level: "allow", "approval" or "deny".
  std::map<std::string, std::string> permissions;
  std::optional<std::string> shift_id;
};

// The audit writer for a signed-in user (or "System" without one).
inline void write_audit(db::Db& db, const std::optional<Session>& session, std::string_view device_id,
                        std::string_view action, std::string_view entity, std::string_view entity_id,
                        std::string_view summary, const std::optional<Json>& details = std::nullopt) {
  std::optional<AuditUser> user;
  if (session) user = AuditUser{session->user_id, session->name};
  write_audit(db, user, device_id, action, entity, entity_id, summary, details);
}

}  // namespace tillane
