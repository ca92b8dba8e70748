// The import table: a file staff chose (CSV or a workbook) read as rows of
// trimmed cell texts, blank rows dropped. The first row holds the column
// names. Pure functions with no state: any number of calls may run at once
// on any thread, and none touches the database. Each reader streams its
// input, so that memory follows the cells it yields, never the depth or the
// repeat counts of the markup.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tillane {

// One row as the callers see it: a copy of its cell texts.
using ImportRow = std::vector<std::string>;

// Limits that keep a hostile file from exhausting memory.
inline constexpr uint64_t kMaxCsvBytes = 100ull * 1024 * 1024;
inline constexpr uint64_t kMaxWorkbookBytes = 200ull * 1024 * 1024;  // file, and unpacked parts
inline constexpr uint64_t kMaxSheetRows = 1'000'000;
inline constexpr uint64_t kMaxSheetCells = 20'000'000;  // rows kept × the sheet's width
inline constexpr uint64_t kMaxTableTextBytes = 256ull * 1024 * 1024;  // all cell texts of a table
inline constexpr uint64_t kMaxCellChars = 32'767;  // as many as a spreadsheet cell holds

// Refuses a cell text of more than kMaxCellChars characters (AppError Invalid).
void check_cell_length(std::string_view text);

// The rows of an import table, held compactly: every cell text back to back
// in one buffer, with where each cell and each row ends, so that a table
// costs its texts plus four bytes a cell and four a row (a large file is
// many small cells).
// Built by one reader, then read-only; a row is handed out as an ImportRow.
class ImportTable {
 public:
  ImportTable() = default;
  ImportTable(std::initializer_list<ImportRow> rows);

  size_t size() const { return row_end_.size(); }
  bool empty() const { return row_end_.empty(); }
  size_t row_size(size_t r) const { return row_end_[r] - row_start(r); }
  std::string_view cell(size_t r, size_t c) const;
  ImportRow operator[](size_t r) const;

  // Building: cells go to the open row; end_row closes it, dropping it when
  // none of its texts is non-empty. Throws AppError Invalid past the limits
  // above (a cell of more than kMaxCellChars characters, more text than
  // kMaxTableTextBytes in all).
  void add_cell(std::string_view text);
  void end_row();
  void push_back(const ImportRow& row);
  void reserve(size_t rows, size_t cells) {
    row_end_.reserve(rows);
    cell_end_.reserve(cells);
  }

  friend bool operator==(const ImportTable& a, const ImportTable& b);

  class const_iterator {
   public:
    using value_type = ImportRow;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const ImportTable* t, size_t r) : t_(t), r_(r) {}
    ImportRow operator*() const { return (*t_)[r_]; }
    const_iterator& operator++() {
      ++r_;
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++r_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return r_ == o.r_; }

   private:
    const ImportTable* t_ = nullptr;
    size_t r_ = 0;
  };
  using iterator = const_iterator;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  size_t row_start(size_t r) const { return r ? row_end_[r - 1] : 0; }
  std::string text_;
  std::vector<uint32_t> cell_end_;  // end of each cell's text in text_
  std::vector<uint32_t> row_end_;   // end of each row's cells in cell_end_
  bool open_row_any_ = false;       // the open row holds a non-empty text
};

// Reads the file at `path`: ".csv" and ".txt" (any case) as CSV, anything
// else as a workbook (xlsx, xlsm, xlam, xlsb, xls, xla, ods; other names are
// tried as each). Only a regular file is read. Throws AppError: Io when the
// file cannot be read, Invalid when it is not a workbook, has no sheets, its
// first sheet cannot be read, or it passes the limits above.
ImportTable read_import_table(const std::string& path);

// The CSV rules on text already in memory (any bytes): UTF-16 after its
// byte-order mark, else lossy UTF-8; leading UTF-8 byte-order marks removed;
// tab, ";" or "," chosen from the first line; quotes, CR/LF/CRLF, ragged
// rows, trimmed fields, blank rows dropped.
ImportTable read_csv_text(std::string_view bytes);

// The file name's extension in lower case: the part after its last dot, none
// when there is no dot or the only dot starts the name.
std::string file_extension(std::string_view path);

}  // namespace tillane
