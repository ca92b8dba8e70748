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

struct TableSpec {
  std::vector<std::string> pk;
  std::vector<std::string> columns;
  std::string scope;
  std::optional<std::string> where;
  bool append = false;
};

using TableSpecs = std::map<std::string, TableSpec, std::less<>>;

// Reads a table list document; throws DecodeError with the reader's description.
TableSpecs load_table_specs(std::string_view text);

// The built-in list, walked in byte order of the names. A list that cannot be
// read is a fault of the build: every use throws AppError naming the file.
const TableSpecs& table_specs();
// The spec of a listed table, none for any other name.
const TableSpec* find_table_spec(std::string_view table);

// The settings keys that travel, taken from the settings table's `where`.
const std::set<std::string>& shared_setting_keys();
bool is_shared_setting(std::string_view key);

}  // namespace tillane::sync
