// ods: the OpenDocument spreadsheet in a zip archive (content.xml), read as a
// stream of XML events: nothing is kept per element, so neither the depth of
// the markup nor its size costs more than the cells it yields, and repeat
// counts are checked against the limits before anything is repeated.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "errors/app_error.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/workbook_readers.h"
#include "svc/import/xml_stream.h"
#include "svc/import/zip_archive.h"

namespace tillane::import_cells {

namespace {

// ODF limits a sheet to 16,384 columns; repeats beyond it are ignored.
constexpr uint64_t kMaxColumns = 16384;

const char* attr(const XML_Char** atts, const char* name) { return xml_attr(atts, name); }

uint64_t repeat(const XML_Char** atts, const char* name) {
  const char* v = attr(atts, name);
  if (!*v) return 1;
  unsigned long long r = std::strtoull(v, nullptr, 10);
  return r == 0 ? 1 : r;
}

struct Walker {
  explicit Walker(SheetBuilder& builder) : b(builder) {}
  SheetBuilder& b;

  uint64_t depth = 0;
  uint64_t body_depth = 0;   // depth of office:spreadsheet
  uint64_t table_depth = 0;  // depth of the first table; 0 before it
  bool table_done = false, no_sheets = true;
  uint64_t row = 0;  // the next row's index, capped past the row limit

  // The open row: its cells, each with its first column and how many columns it covers.
  uint64_t row_depth = 0, times = 1, col = 0;
  struct Span {
    uint64_t col, span;
    std::string text;
  };
  std::vector<Span> cells;

  // The open cell.
  uint64_t cell_depth = 0, span = 1;
  std::string type, value;
  bool value_given = false;  // a typed value held in attributes
  bool any_p = false;
  std::string text;
  uint64_t text_chars = 0;
  uint64_t p_depth = 0;     // depth of the open paragraph directly in the cell
  uint64_t skip_depth = 0;  // inside a note or annotation of the paragraph

  [[noreturn]] void cell_too_long() {
    fail_invalid("A cell of this file holds more than 32,767 characters, more than a spreadsheet cell can hold.");
  }
  void add_text(std::string_view s) {
    for (char c : s) text_chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (text_chars > kMaxCellChars) cell_too_long();
    text.append(s);
  }
  void add_spaces(uint64_t k) {
    if (k > kMaxCellChars || text_chars + k > kMaxCellChars) cell_too_long();
    text_chars += k;
    text.append(static_cast<size_t>(k), ' ');
  }

  bool done() const { return table_done; }

  void start(std::string_view nm, const XML_Char** atts) {
    ++depth;
    if (table_done) return;
    if (table_depth == 0) {  // the first sheet: the first table of the spreadsheet body
      if (nm == "office:spreadsheet" && !body_depth) body_depth = depth;
      else if (nm == "table:table" && body_depth && depth == body_depth + 1) table_depth = depth, no_sheets = false;
      return;
    }
    if (cell_depth) {
      if (value_given || skip_depth) return;  // a typed value's paragraphs only show it
      if (p_depth == 0) {
        if (depth == cell_depth + 1 && nm == "text:p") {
          if (any_p) add_text("\n");
          any_p = true;
          p_depth = depth;
        }
        return;
      }
      if (nm == "text:s") add_spaces(repeat(atts, "text:c"));
      else if (nm == "text:tab") add_text("\t");
      else if (nm == "text:line-break") add_text("\n");
      else if (nm == "text:note" || nm == "office:annotation") skip_depth = depth;
      return;
    }
    if (row_depth) {
      if (depth == row_depth + 1 && (nm == "table:table-cell" || nm == "table:covered-table-cell")) open_cell(atts);
      return;
    }
    if (nm == "table:table-row") {
      row_depth = depth;
      times = repeat(atts, "table:number-rows-repeated");
      col = 0;
      cells.clear();
    }
  }

  void open_cell(const XML_Char** atts) {
    cell_depth = depth;
    span = repeat(atts, "table:number-columns-repeated");
    type = attr(atts, "office:value-type");
    value_given = true;
    if (type == "float" || type == "percentage" || type == "currency")
      value = number_text(std::strtod(attr(atts, "office:value"), nullptr));
    else if (type == "date") value = iso_date_text(trim(attr(atts, "office:date-value")));
    else if (type == "time") value = trim(attr(atts, "office:time-value"));
    else if (type == "boolean") {
      std::string_view v = attr(atts, "office:boolean-value");
      value = v == "true" || v == "1" ? "yes" : "no";
    } else {
      value_given = false;
      value = attr(atts, "office:string-value");  // used when a string cell has no paragraph
    }
    any_p = false;
    text.clear();
    text_chars = 0;
    p_depth = skip_depth = 0;
  }

  void chars(std::string_view s) {
    if (cell_depth && p_depth && !skip_depth && !value_given) add_text(s);
  }

  void end(std::string_view) {
    if (!table_done && table_depth) {
      if (cell_depth) {
        if (depth == skip_depth) skip_depth = 0;
        else if (depth == p_depth) p_depth = 0;
        else if (depth == cell_depth) close_cell();
      } else if (depth == row_depth) {
        close_row();
      } else if (depth == table_depth) {
        table_done = true;  // the other sheets are not read
      }
    }
    --depth;
  }

  void close_cell() {
    cell_depth = 0;
    bool has_value = true;
    std::string out;
    if (value_given) out = std::move(value);
    else if (type == "string") out = trim(any_p ? text : value);
    else has_value = any_p, out = trim(text);
    if (has_value && col < kMaxColumns) cells.push_back({col, std::min(span, kMaxColumns - col), std::move(out)});
    col = span > kMaxColumns ? kMaxColumns : std::min(kMaxColumns, col + span);
  }

  void close_row() {
    row_depth = 0;
    uint64_t count = 0, bytes = 0;
    for (const auto& c : cells) {
      count += c.span;
      bytes += c.span * c.text.size();
    }
    if (!cells.empty()) {
      // Rows of values repeated past the limits are refused before they are built.
      if (times > kMaxSheetRows || row + times > kMaxSheetRows) b.claim_rows(row + std::min(times, kMaxSheetRows));
      b.make_room(count, bytes, times);
      for (uint64_t t = 0; t < times; ++t)
        for (const auto& c : cells)
          for (uint64_t k = 0; k < c.span; ++k) b.cell(row + t, c.col + k, c.text);
    }
    // Empty rows repeated to the end of the sheet only move the count.
    row = std::min(row + std::min(times, kMaxSheetRows + 1), kMaxSheetRows + 1);
  }
};

}  // namespace

ImportTable read_ods_workbook(std::string_view bytes) {
  ZipArchive zip(bytes);
  auto content = zip.read("content.xml");
  if (!content) throw OpenError("not an OpenDocument spreadsheet (no content.xml)");
  if (auto mime = zip.read("mimetype"); mime && trim(*mime) != "application/vnd.oasis.opendocument.spreadsheet")
    throw OpenError("not an OpenDocument spreadsheet (" + trim(*mime) + ")");
  SheetBuilder b;
  Walker w(b);
  std::string why;
  if (!parse_xml_stream(*content, w, why)) throw OpenError("content.xml is not valid XML (" + why + ")");
  if (w.no_sheets) fail_no_sheets();
  return b.finish();
}

}  // namespace tillane::import_cells
