// The settings store: text keys and text values in the settings table.
// No cache, no lock: each call runs one statement on the caller's connection,
// so it commits or rolls back with the caller's transaction.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace tillane {

std::optional<std::string> get_setting(db::Db& db, std::string_view key);
// The stored value, or the default when missing or when the read fails.
std::string get_setting_or(db::Db& db, std::string_view key, std::string_view def);
void set_setting(db::Db& db, std::string_view key, std::string_view value);
// True only when `initialized` holds exactly "1".
bool is_initialized(db::Db& db);

}  // namespace tillane
