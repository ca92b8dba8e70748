// What a pulled page sets off beyond writing its rows: a transfer whose status
// the cloud decided otherwise than this computer, and a bill line returned at
// two counters for more than was sold. Both run inside the page's transaction
// on the pass's connection; what they record goes into the conflicts list,
// which the owner reads.
#pragma once
#include <set>
#include <string>

#include "db/connection.h"

namespace tillane::sync {

// A transfer row has arrived: when the cloud kept the other branch's decision
// (received where this branch cancelled, cancelled where it received), this
// computer's movements of the lost decision are reversed through the stock
// ledger, once per line whichever computer of the branch does it, and a
// notice is recorded. The reversing rows are queued for upload. Adds the
// batches it moved to `touched`.
void follow_transfer_status(db::Db& db, const std::string& transfer_id, std::set<std::string>& touched);

// Return lines have arrived for these bill lines: a line returned for more
// than was sold (two counters, each offline, returning the same items) is
// recorded as a sync problem naming the bill, the line and the quantities.
void check_returned_lines(db::Db& db, const std::set<std::string>& sale_line_ids);

// Records a problem in the conflicts list once: a second one of the same
// table and key replaces the first. True when it is new.
bool record_conflict(db::Db& db, const std::string& tbl, const std::string& row_key, const std::string& error);

}  // namespace tillane::sync
