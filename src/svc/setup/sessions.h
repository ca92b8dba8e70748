// Building the signed-in Session from the database and writing it as JSON.
// load_session runs on the caller's connection (inside its transaction when
// one is open); the caller holds the database mutex.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "base/json.h"
#include "app/session.h"

namespace tillane {

// A role's stored permission text as a map; anything but a JSON object of
// texts gives an empty map.
std::map<std::string, std::string> parse_permission_map(std::string_view text);

// A fresh session (no shift) of an active user, or Invalid
// "This staff account no longer exists or is switched off.".
Session load_session(db::Db& db, const std::string& user_id);

// {userId, name, roleId, roleName, perms, shiftId}
Json session_json(const Session& s);

}  // namespace tillane
