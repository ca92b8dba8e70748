// The import kinds, their field tables with the header synonyms, the
// automatic column mapping and `mapped_cell`, shared by the preview and both
// import runs. Pure functions over constant tables.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "svc/import/import_table.h"

namespace tillane {

// Field key → column index (0 for the first column).
using ColumnMapping = std::map<std::string, uint64_t>;

struct ImportField {
  const char* key;
  std::vector<const char*> synonyms;  // lower case, normalised, in the order they are tried
};

// The field table of "products" or "customers"; Invalid "Unknown import type." for any other kind.
const std::vector<ImportField>& import_fields(std::string_view kind);

// Lower case, "_ . - /" as spaces, white space runs as one space, trimmed.
std::string normalize_header(std::string_view header);

// Exact matches first, then word matches; each column to one field at most.
ColumnMapping auto_map_columns(std::string_view kind, const std::vector<std::string>& normalized_headers);

// The trimmed text of a field in a data row; empty when the field is not
// mapped or the row is too short.
std::string mapped_cell(const ColumnMapping& mapping, const ImportRow& row, std::string_view key);

// Reads a mapping argument: an object of whole numbers of 0 or more.
// Throws DecodeError.
ColumnMapping decode_column_mapping(const Json& v);
Json column_mapping_json(const ColumnMapping& m);

}  // namespace tillane
