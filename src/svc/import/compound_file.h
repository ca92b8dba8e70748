// The compound file container of xls workbooks, read in memory: the workbook
// stream found by our own walk of the sector tables (both the normal and the
// small-stream tables), and a plain container around one stream that FreeXL
// reads whatever the original layout was. Pure functions; no shared state.
#pragma once
#include <string>
#include <string_view>

namespace tillane::import_cells {

// The bytes of the "Workbook" (or the older "Book") stream of a compound
// file. Throws OpenError when the bytes are no compound file or are damaged.
std::string compound_workbook_stream(std::string_view file);

// A compound file that holds `stream` alone, as "Workbook", in normal
// 4096-byte sectors right after its one sector of tables and its directory.
// Streams below the small-stream cut-off stay in normal sectors: this file is
// made only for FreeXL, which finds a small stream only when it begins the
// small-stream area of a root entry named "Root Entry".
std::string plain_compound_file(std::string_view stream);

}  // namespace tillane::import_cells
