// Reads what a database's schema holds, for the schema and upgrade tests.
#pragma once
#include <string>
#include <vector>

#include "db/connection.h"

namespace tillane::testing {

// Names of the schema's own objects of one type ("table", "index", "trigger"),
// sorted; SQLite's internal objects and automatic indexes are left out.
std::vector<std::string> object_names(db::Db& db, const std::string& type);

// One line per column, in order: "name TYPE[ NOT NULL][ DEFAULT x][ PK]".
std::vector<std::string> column_lines(db::Db& db, const std::string& table);

// The rows of the change queue in seq order, each "tbl|row_key|op".
std::vector<std::string> queued(db::Db& db);

}  // namespace tillane::testing
