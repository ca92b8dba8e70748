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

// Queues every row of every synchronised table that has no entry yet, table
// by table in name order, settings only for the shared keys, under the op
// kBackfillOp; marks the backfill as waiting for its full pull
// (cloud.backfill "1", cloud.pull_full "1"). The next pass pulls the whole
// shop first: each row the cloud holds loses its backfill entry, so only the
// rows the cloud lacks go up and nothing newer in the cloud is replaced. Rows
// changed while disconnected keep their own entries and win as usual.
// Throws AppError Db.
void backfill_sync_changes(db::Db& db);

// The body of cloud_connect: the cloud status afterwards. Throws AppError.
Json connect_cloud(AppState& state, const std::string& email, const std::string& password, bool create_account);
// The body of cloud_disconnect. Throws AppError.
void disconnect_cloud(AppState& state);

}  // namespace tillane::sync
