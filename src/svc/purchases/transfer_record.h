// Transfers and branches as the interface reads them: this computer's
// branch, the list of transfers sent from or to it (in transit first), one
// transfer with its lines, and the branches of the business. Plain reads over
// the caller's connection; the caller holds the database mutex. Rows written
// by other computers arrive through the cloud sync, so any joined row may be
// missing and reads say so instead of failing.
#pragma once
#include <string>

#include "base/json.h"
#include "db/connection.h"

namespace tillane {

// This computer's branch: the setting branch.id, or "" when it has none.
std::string current_branch_id(db::Db& db);

// The transfers sent from or to `here`: in transit first, then the rest,
// each group newest first; at most 300.
Json list_transfers(db::Db& db, const std::string& here);

// One transfer held on this computer, whichever branches it concerns, with
// its lines; Db "Query returned no rows" when it is not here.
Json get_transfer(db::Db& db, const std::string& here, const std::string& id);

// Every branch by name, with thisBranch marking `here`.
Json list_branches(db::Db& db, const std::string& here);

}  // namespace tillane
