// Joining a shop that is already in the cloud from a computer that was never
// set up. join_find_shops signs in with the owner's cloud account, lists the
// account's businesses with their branches and computer counts, and keeps the
// sign-in (e-mail and access token, never the password) in one process-wide
// slot guarded by its own mutex. join_shop uses that sign-in to register the
// computer, writes its first settings, downloads the shop with one sync pass
// on a connection of its own, checks that staff came down and marks the
// computer set up. Both run on the task pool; neither holds the database lock
// during a network call.
#pragma once
#include <optional>
#include <string>

#include "app/app_state.h"
#include "base/json.h"

namespace tillane::sync {

// The shops of the three cloud reads (businesses, branches, devices), in the
// businesses' order: [{id, name, vertical, branches: [{id, name}], computers}].
// Replies of another shape give the defaults (no shops, no branches, 0).
Json build_found_shops(const Json& businesses, const Json& branches, const Json& devices);

// The body of join_find_shops. Throws AppError.
Json join_find_shops(AppState& state, const std::string& email, const std::string& password);

struct JoinInput {
  std::string business_id;
  std::optional<std::string> branch_id;  // none: a new branch
  std::string branch_name;
  std::string device_name;
};
// Throws DecodeError on a bad shape; other keys are ignored.
JoinInput decode_join_input(const Json& v);

// The body of join_shop. Throws AppError.
void join_shop(AppState& state, const JoinInput& in);

// Active staff on this connection.
int64_t count_active_users(db::Db& db);

// True while a sign-in is kept; forget_join_sign_in empties the slot (as the
// end of the program does).
bool has_join_sign_in();
void forget_join_sign_in();

}  // namespace tillane::sync
