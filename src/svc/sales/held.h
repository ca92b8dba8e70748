// Held bills and cleared carts. A held bill is the till's cart parked as an
// opaque JSON copy in held_sales, local to this computer and never synced;
// a cleared cart leaves only an audit entry. The caller holds the database
// mutex; each function runs one statement on that connection.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/session.h"
#include "base/json.h"
#include "db/connection.h"

namespace tillane {

// Stores the payload as compact JSON text; returns the new held bill's id.
std::string hold_sale(db::Db& db, const Session& session, const std::string& label,
                      const std::optional<std::string>& customer_id, const Json& payload);

// Every held bill of this computer, oldest first, as
// {id, label, customerId, payload, createdAt}; a payload that no longer
// parses is given as null.
Json list_held(db::Db& db);

// Removes a held bill; an unknown id is not an error.
void delete_held(db::Db& db, const std::string& id);

// The audit entry of a bill thrown away before payment.
void log_cleared_sale(db::Db& db, const Session& session, const std::string& device_id, int64_t items,
                      int64_t total);

}  // namespace tillane
