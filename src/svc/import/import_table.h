// The import table: a file staff chose (CSV or a workbook) read as rows of
// trimmed cell texts, blank rows dropped. The first row holds the column
// names. Pure functions with no state: any number of calls may run at once
// on any thread, and none touches the database.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tillane {

using ImportRow = std::vector<std::string>;
using ImportTable = std::vector<ImportRow>;

// Limits that keep a hostile file from exhausting memory.
inline constexpr uint64_t kMaxCsvBytes = 100ull * 1024 * 1024;
inline constexpr uint64_t kMaxWorkbookBytes = 200ull * 1024 * 1024;  // file, and unpacked parts
inline constexpr uint64_t kMaxSheetRows = 1'000'000;
inline constexpr uint64_t kMaxSheetCells = 20'000'000;  // rows kept × the sheet's width

// Reads the file at `path`: ".csv" and ".txt" (any case) as CSV, anything
// else as a workbook (xlsx, xlsm, xlam, xlsb, xls, xla, ods; other names are
// tried as each). Only a regular file is read. Throws AppError: Io when the
// file cannot be read, Invalid when it is not a workbook, has no sheets, its
// first sheet cannot be read, or it passes the limits above.
ImportTable read_import_table(const std::string& path);

// The CSV rules on text already in memory (any bytes): lossy UTF-8, leading
// byte-order marks removed, ";" or "," chosen from the first line, quotes,
// CR/LF/CRLF, ragged rows, trimmed fields, blank rows dropped.
ImportTable read_csv_text(std::string_view bytes);

// The file name's extension in lower case: the part after its last dot, none
// when there is no dot or the only dot starts the name.
std::string file_extension(std::string_view path);

}  // namespace tillane
