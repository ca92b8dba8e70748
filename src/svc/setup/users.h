// Staff accounts: the staff list and adding or changing a person. Accounts
// are never deleted, only switched off. Callers check manage_team and hold the
// database connection; save_user runs its writes and audit entries in one
// transaction.
#pragma once
#include <optional>
#include <string>

#include "db/connection.h"
#include "base/json.h"
#include "app/session.h"

namespace tillane {

struct UserInput {
  std::optional<std::string> id;
  std::string name;
  std::string role_id;
  std::optional<std::string> pin;
  bool active = true;
};
UserInput decode_user_input(const Json& v);

// Every user with role, activity and today's completed sales; active first,
// Owner-role users first within each group, then by name.
Json list_users(db::Db& db);

// Name check before any database work ("Add the person's name.").
void check_user_input(const UserInput& in);

// Adds or changes a person; returns the person's id. `pin_hash`, when given,
// is hash_pin_ahead of in.pin, made before the connection was locked.
std::string save_user(db::Db& db, const Session& s, const std::string& device_id, const UserInput& in,
                      const std::optional<std::string>& pin_hash = std::nullopt);

}  // namespace tillane
