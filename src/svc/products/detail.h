// The product page: the product record, every batch, recent movements,
// received purchase lines and daily net sales of the last 30 days.
#pragma once
#include <string>

#include "db/connection.h"
#include "base/json.h"
#include "app/session.h"

namespace tillane {

// Invalid "This product no longer exists." for an unknown id; costs masked.
Json get_product(db::Db& db, const Session& session, const std::string& id);

}  // namespace tillane
