// The expiry list: every batch in stock with an expiry date, of active
// products, soonest first, with its value at cost and the usual supplier.
#pragma once
#include "db/connection.h"
#include "base/json.h"
#include "app/session.h"

namespace tillane {

// Values are 0 unless the staff member may view_profit.
Json expiry_rows(db::Db& db, const Session& session);

}  // namespace tillane
