// The settings read command's service. Caller holds the database connection.
#pragma once
#include "db/connection.h"
#include "base/json.h"

namespace tillane {

// Every setting as key → text in byte order of the key, leaving out the
// document sequences (seq.*, any letter case) and cloud.device_token.
Json get_settings(db::Db& db);

}  // namespace tillane
