// What the shop owes its suppliers, for the dashboard: each active supplier
// with a balance above zero, and the earliest due date among its bills that
// are still unpaid. Reads only; the caller holds the connection.
#pragma once
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

// Rows {id, name, balance, due}, earliest due first, those without one last.
// Payments settle the bill of the purchase they were made on first, then the
// oldest amounts owed; a bill is unpaid while any of it is left.
Json supplier_payables(db::Db& db);

}  // namespace tillane
