// What the workbook readers share: the texts that typed spreadsheet cells
// become, and SheetBuilder, which collects the cells of one sheet into the
// used rectangle of the import table. Used by one reader call at a time.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "svc/import/import_table.h"

namespace tillane::import_cells {

// The workbook cannot be opened as this format; the reason is for the user.
struct OpenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The first sheet cannot be read; the reason is for the user.
struct SheetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A number cell: whole values below 10^15 as integers, others as the shortest
// decimal that reads back the same, never with an exponent.
std::string number_text(double v);
// A date or time serial as "%Y-%m-%d" (1904 flag, the 1900 leap-year rule,
// time of day dropped); empty when the date cannot be represented.
std::string serial_date_text(double serial, bool date1904);
// UTF-16 code units (little- or big-endian) as UTF-8; unpaired surrogates and
// an odd last byte become U+FFFD.
std::string utf16_text(std::string_view units, bool big_endian);
// The date part of an ISO 8601 date-time text: its first 10 characters.
std::string iso_date_text(std::string_view iso);
// The text of an error code byte of the binary formats ("#N/A"); "#VALUE!" for an unknown code.
std::string error_code_text(uint8_t code);
// True when a number format code shows a date or time (d, m, y, h, s outside
// quotes, escapes and colour brackets; [h] and the like count).
bool is_date_format_code(std::string_view code);
// True for the built-in number formats that show a date or time.
bool is_builtin_date_format(uint32_t id);

// Collects the cells of one sheet. Every cell holding a value (text, number,
// date, boolean, error; even empty text) widens the used rectangle; the
// table keeps rows with a non-empty text, all as wide as the rectangle.
// Cells are kept compactly (their texts back to back) in the order given;
// a later cell at the same place wins.
class SheetBuilder {
 public:
  // Refuses rows past kMaxSheetRows (a sheet that claims too many rows).
  void claim_rows(uint64_t last_row);
  void cell(uint64_t row, uint64_t col, std::string_view text);
  // Refuses, before they are added, `times` copies of cells holding `cells`
  // cells and `text_bytes` bytes of text (a repeated row); else makes room
  // for them at once.
  void make_room(uint64_t cells, uint64_t text_bytes, uint64_t times);
  ImportTable finish();

 private:
  struct Cell {
    uint32_t col, end;  // end: of its text in text_
  };
  struct RowStart {
    uint32_t row, first;  // the row of cells_[first] and of the cells after it up to the next start
  };
  std::vector<Cell> cells_;
  std::vector<RowStart> rows_;
  std::string text_;
  bool any_ = false, sorted_ = true;
  uint64_t min_col_ = UINT64_MAX, max_col_ = 0;
};

}  // namespace tillane::import_cells
