// Connecting this computer to the cloud as the shop's first computer, and
// disconnecting it. Connecting signs up or in with the owner's cloud account,
// refuses an account whose shop already has other computers, registers the
// computer, stores the cloud settings and queues every synchronised row in one
// transaction, then starts or wakes the sync worker. Network calls run without
// the database lock; the password and access token stay in memory for the call.
#pragma once
#include <string>

#include "app/app_state.h"
#include "base/json.h"

namespace tillane::sync {

inline constexpr const char* kAppVersion = "0.6.0";

// Queues every row of every synchronised table as an upsert, table by table
// in name order; settings only for the shared keys. Throws AppError Db.
void backfill_sync_changes(db::Db& db);

// The body of cloud_connect: the cloud status afterwards. Throws AppError.
Json connect_cloud(AppState& state, const std::string& email, const std::string& password, bool create_account);
// The body of cloud_disconnect. Throws AppError.
void disconnect_cloud(AppState& state);

}  // namespace tillane::sync
