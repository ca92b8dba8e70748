// The compact rows of the import table.
#include "errors/app_error.h"
#include "svc/import/import_table.h"

namespace tillane {

ImportTable::ImportTable(std::initializer_list<ImportRow> rows) {
  for (const auto& r : rows) push_back(r);
}

std::string_view ImportTable::cell(size_t r, size_t c) const {
  size_t i = row_start(r) + c;
  size_t from = i ? cell_end_[i - 1] : 0;
  return std::string_view(text_).substr(from, cell_end_[i] - from);
}

ImportRow ImportTable::operator[](size_t r) const {
  ImportRow out;
  size_t n = row_size(r);
  out.reserve(n);
  for (size_t c = 0; c < n; ++c) out.emplace_back(cell(r, c));
  return out;
}

void check_cell_length(std::string_view text) {
  if (text.size() <= kMaxCellChars) return;
  size_t chars = 0;
  for (char ch : text) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  if (chars > kMaxCellChars)
    fail_invalid("A cell of this file holds more than 32,767 characters, more than a spreadsheet cell can hold.");
}

void ImportTable::add_cell(std::string_view text) {
  check_cell_length(text);
  if (text_.size() + text.size() > kMaxTableTextBytes)
    fail_invalid("This file is too large to import: its cells hold more than 256 MB of text.");
  text_.append(text);
  cell_end_.push_back(static_cast<uint32_t>(text_.size()));
  if (!text.empty()) open_row_any_ = true;
}

void ImportTable::end_row() {
  size_t start = row_end_.empty() ? 0 : row_end_.back();
  if (open_row_any_) {
    row_end_.push_back(static_cast<uint32_t>(cell_end_.size()));
  } else {  // a blank row: take its cells back
    cell_end_.resize(start);
    text_.resize(start ? cell_end_[start - 1] : 0);
  }
  open_row_any_ = false;
}

void ImportTable::push_back(const ImportRow& row) {
  for (const auto& t : row) add_cell(t);
  open_row_any_ = true;  // kept as given, even when blank
  end_row();
}

bool operator==(const ImportTable& a, const ImportTable& b) {
  return a.text_ == b.text_ && a.cell_end_ == b.cell_end_ && a.row_end_ == b.row_end_;
}

}  // namespace tillane
