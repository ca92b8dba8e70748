// Restore: replaces the live database with a plain copy or a protected backup
// file. The candidate is checked on its own read-only connection, a safety
// copy of the live data is made, and the candidate is then prepared (migrated,
// sync queue reset, audit entry, this computer's id kept) in a staged file
// beside it; only a fully prepared file is copied into the live connection, in
// one SQLite transaction, so a failure at any step leaves the live data as it
// was. Runs on the command thread with the database connection locked.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "db/connection.h"

namespace tillane {

// The count of schema objects named sales; Db when the query fails.
int64_t has_sales_table(sqlite3* db);

// Empties the sync queue and restarts the cloud pull from the beginning.
void reset_cloud_pull(db::Db& db);

// The whole command after its arguments are decoded.
void restore_from_file(AppState& state, const std::string& path, const std::string& pin,
                       const std::optional<std::string>& password);

}  // namespace tillane
