// One sync pass: upload every queued change in batches, send a heartbeat when
// nothing went up for a while, then download and apply the other computers'
// changes page by page. A pass runs on a connection of its own (foreign keys
// off, see worker.h), never on the commands' shared connection; passes of one
// process exclude each other through one lock. Network calls are made outside
// every transaction.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/clock.h"
#include "db/connection.h"
#include "sync/client.h"
#include "sync/wire.h"

namespace tillane::sync {

inline constexpr int64_t kPushBatch = 400;
// Pulled changes written per transaction.
inline constexpr size_t kApplyPart = 100;
// The op of a queue entry that the backfill of a connect wrote: the row goes
// up only when the full pull that follows the connect did not bring it.
inline constexpr std::string_view kBackfillOp = "backfill";

// Nothing when the pass completed, else the error text for the shop's staff.
std::optional<std::string> run_sync_pass(db::Db& db);

// The push half: the number of changes sent, or the error text.
std::expected<int64_t, std::string> push_queue(db::Db& db, const std::string& device_token);
// The pull half: nothing when the last page was applied, else the error text.
std::optional<std::string> pull_changes(db::Db& db, const std::string& device_token);

// Due when more than 300 seconds have passed since the last heartbeat, or
// when there was none.
bool heartbeat_due(std::optional<SysTime> last, SysTime now);

// What the pull of one page needs to know beyond the page itself.
struct PageContext {
  bool full_request = false;   // the page answers a full pull
  bool backfill = false;       // the full pull of a connect, before its backfill goes up
  int64_t earlier_conflicts = 0;  // new conflicts recorded by earlier pages of this pull
};
// Applies one pulled page in short transactions while the triggers are muted and
// returns the number of new conflicts it recorded (a row already in conflict
// keeps its one entry, updated in place). Throws AppError Db when the
// page cannot be applied; its cursor then stays where it was, and parts
// already written are written again, unchanged, with the page's next arrival.
int64_t apply_page(db::Db& db, const Pulled& page, const PageContext& ctx = {});

}  // namespace tillane::sync
