// Session: the signed-in staff member, held in memory only in AppState.
// Commands copy it (taking and releasing the session mutex) before they lock
// the database; the copy is theirs for the whole call.
#pragma once
#include <map>
#include <optional>
#include <string>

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

}  // namespace tillane
