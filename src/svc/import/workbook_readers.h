// The workbook formats of the import table reader, one function per format.
// Each reads the first sheet of a workbook held in memory into the import
// table. They throw import_cells::OpenError when the
// file is not of their format, import_cells::SheetError when its first sheet
// cannot be read, and AppError Invalid for no sheets or a file past the limits.
#pragma once
#include <string>
#include <string_view>

#include "svc/import/import_table.h"

namespace tillane::import_cells {

ImportTable read_xlsx_workbook(std::string_view bytes);  // xlsx, xlsm, xlam
ImportTable read_xlsb_workbook(std::string_view bytes);
ImportTable read_ods_workbook(std::string_view bytes);
ImportTable read_xls_workbook(std::string_view bytes);  // xls, xla

// "The file has no sheets."
[[noreturn]] void fail_no_sheets();

}  // namespace tillane::import_cells
