// What the interface shows of this computer's cloud sync: the status record
// (connected or not, account, queue and conflict counts, the worker's last
// times and error, the last backup, the owner portal) and the list of
// downloaded changes that failed to apply. Read-only; the caller holds the
// database lock. The record never carries the device token.
#pragma once
#include <string_view>

#include "base/json.h"
#include "db/connection.h"

namespace tillane::sync {

inline constexpr int64_t kConflictsListed = 200;

// {connected, email, businessName, branchName, prefix, pending, conflicts,
// lastSync, lastPull, lastError, lastBackup, portalUrl}. lastBackup is the
// newest backup made by this computer (`device_id`). Throws AppError Db when
// a count fails; a setting that cannot be read is null.
Json build_cloud_status(db::Db& db, std::string_view device_id);

// The newest conflicts first, at most kConflictsListed: [{tbl, rowKey, error, createdAt}].
Json list_conflicts(db::Db& db);

}  // namespace tillane::sync
