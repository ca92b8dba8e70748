// The synchronised tables: which tables travel, their key and columns, which
// only grow, and which settings are shared. Read once per process from the
// built-in sync_tables.json (the schema's change-queue triggers describe the
// same tables); read-only afterwards and safe to read from any thread.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tillane::sync {

struct SyncTable {
  std::vector<std::string> pk;
  std::vector<std::string> columns;
  std::string scope;
  std::optional<std::string> where;
  bool append = false;
};

using SyncTables = std::map<std::string, SyncTable, std::less<>>;

// Reads a table list document; throws DecodeError with the reader's description.
SyncTables load_sync_tables(std::string_view text);

// The built-in list, walked in byte order of the names. A list that cannot be
// read is a fault of the build: every use throws AppError naming the file.
const SyncTables& sync_tables();
// The table of a listed table, none for any other name.
const SyncTable* find_sync_table(std::string_view table);

// The settings keys that travel, taken from the settings table's `where`.
const std::set<std::string>& shared_setting_keys();
bool is_shared_setting(std::string_view key);

}  // namespace tillane::sync
