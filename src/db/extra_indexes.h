// The indexes kept outside the numbered schema scripts: made when missing at
// every open and after a restore, then measured so the planner weighs them.
// A file's user version does not change for them.
#pragma once
#include <string_view>

#include "db/connection.h"

namespace tillane::db {

// The script of CREATE INDEX IF NOT EXISTS statements (embedded at build time).
std::string_view extra_indexes_script();

// Makes the missing extra indexes and gathers the planner's figures for the
// tables of any index that has none yet; a file of a newer version is left
// alone. Runs outside a transaction.
void ensure_extra_indexes(Db& db);

}  // namespace tillane::db
