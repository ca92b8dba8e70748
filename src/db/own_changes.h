// How many change rows this connection has written and kept, for the caches
// that tell their own connection's writes from others' by the change queue's
// number (db.last_change_seq()). A temporary trigger counts the rows into a
// temporary table, so a rollback, of a transaction or to a savepoint, takes
// its rows back from the count as it takes back the rows. The count only
// grows: each cache keeps the value it last saw. Temporary objects belong to
// this connection alone; used under the connection's own rule.
#pragma once
#include <cstdint>

#include "db/connection.h"

namespace tillane::db {

// The count, installing its trigger first where this connection has none
// (at first use, and after the change queue's table was made again). Call it
// outside a transaction: one that rolled back would take the trigger along.
int64_t own_change_rows(Db& db);

}  // namespace tillane::db
