// The dashboard: today's figures against a typical day, the day's best
// sellers and latest bills, stock that needs attention, orders and refills
// due, what the shop owes and is owed, and the cash expected in the drawer of
// the session's shift, in one read. Runs on the connection the command holds
// locked and keeps nothing between calls.
#pragma once
#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

// Figures the role may not see are null: profit and cost values without
// view_profit, the month's expenses without expenses.
Json dashboard(db::Db& db, const Session& session);

}  // namespace tillane
