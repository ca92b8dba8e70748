// xls and xla: the binary Excel workbook, read through FreeXL. FreeXL hands
// dates over as text and times without their day, so a time-only cell reads
// as the base day of the workbook's date system, as its serial would. It
// shows serial 60 as the 29 February 1900 that never was; the 1900 rule
// reads it as the 28th. Booleans come as the numbers 1 and 0, and error
// cells as empty cells.
#include <freexl.h>

#include <string>

#include "base/text.h"
#include "errors/app_error.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/workbook_readers.h"

namespace tillane::import_cells {

namespace {

std::string freexl_reason(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "the file does not exist";
    case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE: return "not an Excel 97-2003 workbook";
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: return "the file could not be read to its end";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook";
    case FREEXL_CRAFTED_FILE: return "the file is damaged";
    default: return "the workbook is damaged or of an unknown kind (code " + std::to_string(code) + ")";
  }
}

struct Handle {
  const void* h = nullptr;
  ~Handle() {
    if (h) freexl_close(h);
  }
};

}  // namespace

ImportTable read_xls_workbook(const std::string& path) {
  Handle x;
  int rc = freexl_open(path.c_str(), &x.h);
  if (rc != FREEXL_OK) throw OpenError(freexl_reason(rc));
  unsigned int info = 0;
  if (freexl_get_info(x.h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
    throw OpenError("the workbook is protected with a password");
  unsigned int sheets = 0;
  if (freexl_get_info(x.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) fail_no_sheets();
  bool date1904 = freexl_get_info(x.h, FREEXL_BIFF_DATEMODE, &info) == FREEXL_OK && info == FREEXL_BIFF_DATEMODE_1904;
  if ((rc = freexl_select_active_worksheet(x.h, 0)) != FREEXL_OK) throw SheetError(freexl_reason(rc));
  unsigned int rows = 0;
  unsigned short cols = 0;
  if ((rc = freexl_worksheet_dimensions(x.h, &rows, &cols)) != FREEXL_OK) throw SheetError(freexl_reason(rc));
  SheetBuilder b;
  if (rows > 0) b.claim_rows(rows - 1);
  const std::string base_day = serial_date_text(0.0, date1904);
  for (unsigned int r = 0; r < rows; ++r)
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v;
      if ((rc = freexl_get_cell_value(x.h, r, c, &v)) != FREEXL_OK) throw SheetError(freexl_reason(rc));
      switch (v.type) {
        case FREEXL_CELL_INT: b.cell(r, c, std::to_string(v.value.int_value)); break;
        case FREEXL_CELL_DOUBLE: b.cell(r, c, number_text(v.value.double_value)); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT: b.cell(r, c, trim(v.value.text_value ? v.value.text_value : "")); break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME: {
          std::string date = iso_date_text(v.value.text_value ? v.value.text_value : "");
          b.cell(r, c, date == "1900-02-29" ? "1900-02-28" : date);
          break;
        }
        case FREEXL_CELL_TIME: b.cell(r, c, base_day); break;
        default: break;
      }
    }
  return b.finish();
}

}  // namespace tillane::import_cells
