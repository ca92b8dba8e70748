// Everything the customer page shows in one read: the customer with its
// refill flag, the whole ledger newest first, the products bought most
// recently and the last completed bills. Read only; the caller holds the
// database mutex.
#pragma once
#include <string>

#include "base/json.h"
#include "db/connection.h"

namespace tillane {

// The CustomerDetail record; Invalid "This customer no longer exists." for an
// id without a row.
Json get_customer(db::Db& db, const std::string& id);

}  // namespace tillane
