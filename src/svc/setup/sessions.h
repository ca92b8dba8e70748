// Building the signed-in Session from the database and writing it as JSON.
// load_session runs on the caller's connection (inside its transaction when
// one is open); the caller holds the database mutex.
#pragma once
#include <string>
#include <string_view>

#include "db/connection.h"
#include "base/json.h"
#include "app/session.h"

namespace tillane {

// A fresh session (no shift) of an active user, or Invalid
// "This staff account no longer exists or is switched off.". A role other
// than Owner whose stored permissions can't be read fails with Invalid naming
// the role; the Owner's map is kept only when it reads.
Session load_session(db::Db& db, const std::string& user_id);

// {userId, name, roleId, roleName, perms, shiftId}
Json session_json(const Session& s);

}  // namespace tillane
