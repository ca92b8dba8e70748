// Roles: named permission maps. The role named "Owner" is never changed here;
// roles are never deleted. Callers hold the database connection (and check
// manage_team before saving).
#pragma once
#include <map>
#include <optional>
#include <string>

#include "db/connection.h"
#include "base/json.h"
#include "app/session.h"

namespace tillane {

struct RoleInput {
  std::optional<std::string> id;
  std::string name;
  std::map<std::string, std::string> permissions;
};

// {roles: [{id, name, isSystem, permissions, users}], permissions: catalogue}.
Json list_roles(db::Db& db);

// The checks made before any database work ("Give the role a name.",
// "Unknown permission.").
void check_role_input(const RoleInput& in);

// Adds or changes a role with its audit entry in one transaction; returns its id.
std::string save_role(db::Db& db, const Session& s, const std::string& device_id, const RoleInput& in);

}  // namespace tillane
