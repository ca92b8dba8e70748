#include "svc/import/sheet_cells.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdio>

#include "base/dates.h"
#include "base/text.h"
#include "errors/app_error.h"

namespace tillane::import_cells {

std::string number_text(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
    return std::to_string(static_cast<int64_t>(v));
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string serial_date_text(double d, bool date1904) {
  if (!std::isfinite(d)) return "";
  if (date1904) d += 1462;
  if (d < 60) d += 1;
  double ms = std::round(d * 86'400'000.0);  // half away from zero
  if (!(std::fabs(ms) < 9.0e18)) return "";
  auto total = static_cast<int64_t>(ms);
  int64_t days = total / 86'400'000;
  if (total % 86'400'000 < 0) --days;
  using namespace std::chrono;
  sys_days base = sys_days(year{1899} / December / 30);
  if (days > 4'000'000 || days < -4'000'000) return "";
  year_month_day ymd{base + std::chrono::days{days}};
  int y = static_cast<int>(ymd.year());
  if (!ymd.ok() || y < 0 || y > 9999) return "";
  return format_date(sys_days(ymd));
}

std::string utf16_text(std::string_view s, bool big_endian) {
  std::string out;
  out.reserve(s.size() / 2 * 3 / 2);
  auto unit = [&](size_t i) {
    auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
    return static_cast<char32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  size_t i = 0;
  for (; i + 1 < s.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < s.size()) {
      char32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        utf8_append(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    utf8_append(out, u >= 0xD800 && u <= 0xDFFF ? char32_t{0xFFFD} : u);
  }
  if (i < s.size()) utf8_append(out, 0xFFFD);
  return out;
}

std::string iso_date_text(std::string_view iso) { return utf8_prefix(iso, 10); }

std::string error_code_text(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#DATA!";
    default: return "#VALUE!";
  }
}

bool is_builtin_date_format(uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58) ||
         (id >= 71 && id <= 81);
}

bool is_date_format_code(std::string_view code) {
  bool in_quote = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (in_quote) {
      if (c == '"') in_quote = false;
      continue;
    }
    switch (c) {
      case '"': in_quote = true; break;
      case '\\': case '_': case '*': ++i; break;  // the next character is literal
      case '[': {
        size_t end = code.find(']', i);
        if (end == std::string_view::npos) return false;
        std::string inner = lower_ascii(code.substr(i + 1, end - i - 1));
        // [h], [mm], [ss]: elapsed time; [Red], [$-409], [>100]: not a date part
        if (!inner.empty() && inner.find_first_not_of(inner[0]) == std::string::npos &&
            (inner[0] == 'h' || inner[0] == 'm' || inner[0] == 's'))
          return true;
        i = end;
        break;
      }
      default: {
        char l = static_cast<char>(c | 0x20);
        if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') {
          // "General" holds none of these letters; "E+" of scientific formats neither.
          return true;
        }
      }
    }
  }
  return false;
}

namespace {
[[noreturn]] void fail_too_large() {
  fail_invalid("This sheet is too large to import: it would hold more than 20,000,000 cells.");
}
[[noreturn]] void fail_too_much_text() {
  fail_invalid("This file is too large to import: its cells hold more than 256 MB of text.");
}
}  // namespace

void SheetBuilder::claim_rows(uint64_t last_row) {
  if (last_row >= kMaxSheetRows)
    fail_invalid("This sheet claims more than 1,000,000 rows, which is more than Tillane can import.");
}

void SheetBuilder::make_room(uint64_t cells, uint64_t text_bytes, uint64_t times) {
  if (times == 0) return;
  if (cells > (kMaxSheetCells - std::min<uint64_t>(cells_.size(), kMaxSheetCells)) / times) fail_too_large();
  if (text_bytes > (kMaxTableTextBytes - std::min<uint64_t>(text_.size(), kMaxTableTextBytes)) / times)
    fail_too_much_text();
  // A repeat larger than the room left takes what it needs in one step
  // (growing by doubling would hold both the old and the new list at once).
  auto room = [](auto& v, uint64_t need) {
    if (need > v.capacity() - v.size()) v.reserve(std::max<uint64_t>(v.size() + need, 2 * v.capacity()));
  };
  room(cells_, cells * times);
  room(text_, text_bytes * times);
  room(rows_, times);
}

void SheetBuilder::cell(uint64_t row, uint64_t col, std::string_view text) {
  claim_rows(row);
  if (col > UINT32_MAX) fail_too_large();
  any_ = true;
  min_col_ = std::min(min_col_, col);
  max_col_ = std::max(max_col_, col);
  if (text.empty()) return;
  check_cell_length(text);
  if (cells_.size() >= kMaxSheetCells) fail_too_large();
  if (text_.size() + text.size() > kMaxTableTextBytes) fail_too_much_text();
  if (rows_.empty() || rows_.back().row != row) {
    if (!rows_.empty() && rows_.back().row > row) sorted_ = false;
    rows_.push_back({static_cast<uint32_t>(row), static_cast<uint32_t>(cells_.size())});
  } else if (cells_.back().col >= col) {
    sorted_ = false;
  }
  text_.append(text);
  cells_.push_back({static_cast<uint32_t>(col), static_cast<uint32_t>(text_.size())});
}

ImportTable SheetBuilder::finish() {
  ImportTable out;
  if (!any_) return out;
  const uint64_t width = max_col_ - min_col_ + 1;
  // The row of each cell, and the cells in sheet order with the last given
  // at one place winning. Most sheets give them in order: then neither list
  // is made.
  std::vector<uint32_t> row_of, sorted;
  if (!sorted_) {
    row_of.resize(cells_.size());
    for (size_t r = 0; r < rows_.size(); ++r) {
      size_t to = r + 1 < rows_.size() ? rows_[r + 1].first : cells_.size();
      for (size_t i = rows_[r].first; i < to; ++i) row_of[i] = rows_[r].row;
    }
    rows_.clear();
    rows_.shrink_to_fit();
    sorted.resize(cells_.size());
    for (uint32_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
      return row_of[a] != row_of[b] ? row_of[a] < row_of[b] : cells_[a].col < cells_[b].col;
    });
  }
  const size_t n = cells_.size();
  auto at = [&](size_t k) { return sorted_ ? static_cast<uint32_t>(k) : sorted[k]; };
  size_t next_start = 0;  // in rows_, when sorted
  auto row_at = [&](size_t k) {
    if (!sorted_) return row_of[at(k)];
    while (next_start + 1 < rows_.size() && rows_[next_start + 1].first <= k) ++next_start;
    return rows_[next_start].row;
  };
  uint64_t rows = sorted_ ? rows_.size() : 0;
  if (!sorted_)
    for (size_t k = 0; k < n; ++k)
      if (k == 0 || row_of[at(k)] != row_of[at(k - 1)]) ++rows;
  if (width > kMaxSheetCells || rows * width > kMaxSheetCells) fail_too_large();
  out.reserve(static_cast<size_t>(rows), static_cast<size_t>(rows * width));
  auto text_of = [&](uint32_t i) {
    uint32_t from = i ? cells_[i - 1].end : 0;
    return std::string_view(text_).substr(from, cells_[i].end - from);
  };
  for (size_t k = 0; k < n;) {
    const uint32_t row = row_at(k);
    uint64_t col = min_col_;
    for (; k < n && row_at(k) == row; ++k) {
      const Cell& c = cells_[at(k)];
      if (k + 1 < n && row_at(k + 1) == row && cells_[at(k + 1)].col == c.col) continue;  // a later one wins
      for (; col < c.col; ++col) out.add_cell("");
      out.add_cell(text_of(at(k)));
      ++col;
    }
    for (; col <= max_col_; ++col) out.add_cell("");
    out.end_row();
  }
  return out;
}

}  // namespace tillane::import_cells
