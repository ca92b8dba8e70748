// Reading the change queue (sync_changes, numbered by seq) for the in-memory
// copies that follow a connection's writes through it, and the log of the
// queue rows this process deleted. The upload deletes the rows it sent, so a
// copy that looks later finds fewer rows than numbers handed out; the log
// tells it the (tbl, row_key) of the rows gone, so it need not read
// everything again.
//
// One log per database file for the whole process, shared by every
// connection of the file and guarded by its own mutex. A database in memory
// or a temporary one has none: its readers find every gap unexplained. The
// log keeps the highest kKeptDeleted numbers told; a reader further behind
// finds its range not complete.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace tillane::db {

inline constexpr size_t kKeptDeleted = 16384;

// Steps a bound `DELETE FROM sync_changes ... RETURNING seq, tbl, row_key`
// to its end, telling the file's log of every row it deleted before the
// delete commits (with the caller's transaction, or with the statement's
// end); the number deleted.
// A delete that then rolls back was told all the same, which only makes a
// reader read a row again that did not change.
int64_t delete_changes(Db& db, Stmt& del);

// The file's log forgets what it was told: the queue was replaced (a
// restore), so its numbers may be handed out again for other rows.
void forget_deleted_changes(Db& db);

// The changes numbered in (from, to]: the rows still in the queue and those
// the log tells, each number counted once.
struct QueuedChanges {
  // Every number in the range is accounted for, so `rows` names every row
  // changed; otherwise rows were deleted that the log can't vouch for
  // (another program, a restore, or further back than it keeps).
  bool complete = false;
  // (tbl, row_key) of the tables asked for, in no particular order; a row
  // changed twice may come twice.
  std::vector<std::pair<std::string, std::string>> rows;
};
// None past `most` numbers in the range (a long run of changes, where the
// caller reads everything) or when `to` is below `from` (the queue went back).
// `to` is the connection's own Db::last_change_seq, read before the call.
std::optional<QueuedChanges> changes_since(Db& db, int64_t from, int64_t to,
                                           std::initializer_list<std::string_view> tables, size_t most);

}  // namespace tillane::db
