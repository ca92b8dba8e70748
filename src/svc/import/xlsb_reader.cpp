// xlsb: the binary Excel workbook, a zip archive of record streams. Only the
// records the import needs are read: the workbook's date flag and its sheet
// list, the shared strings, the cell formats that show dates, and the cells
// of the first sheet. Every other record is stepped over by its length.
#include <cstring>
#include <map>
#include <vector>

#include "base/text.h"
#include "errors/app_error.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/workbook_readers.h"
#include "svc/import/zip_archive.h"

namespace tillane::import_cells {

namespace {

enum : uint32_t {
  kRowHdr = 0x00, kCellBlank = 0x01, kCellRk = 0x02, kCellError = 0x03, kCellBool = 0x04, kCellReal = 0x05,
  kCellSt = 0x06, kCellIsst = 0x07, kFmlaString = 0x08, kFmlaNum = 0x09, kFmlaBool = 0x0A, kFmlaError = 0x0B,
  kShortBlank = 0x0C, kShortRk = 0x0D, kShortError = 0x0E, kShortBool = 0x0F, kShortReal = 0x10, kShortSt = 0x11,
  kShortIsst = 0x12, kSstItem = 0x13, kFmt = 0x2C, kXf = 0x2F, kCellRString = 0x3E, kWsDim = 0x94, kWbProp = 0x99,
  kBundleSh = 0x9C, kBeginCellXfs = 0x269, kEndCellXfs = 0x26A,
};

struct Record {
  uint32_t type;
  std::string_view body;
};

// Walks the records of one stream: a type and a length, each a little-endian
// number of 7-bit groups, then the body.
class Records {
 public:
  Records(std::string_view data, std::string part) : d_(data), part_(std::move(part)) {}
  bool next(Record& r) {
    if (pos_ >= d_.size()) return false;
    uint32_t type = 0, len = 0;
    if (!varint(type, 2) || !varint(len, 4) || len > d_.size() - pos_) throw OpenError(part_ + " is damaged");
    r = {type, d_.substr(pos_, len)};
    pos_ += len;
    return true;
  }

 private:
  bool varint(uint32_t& out, int max_bytes) {
    out = 0;
    for (int i = 0; i < max_bytes; ++i) {
      if (pos_ >= d_.size()) return false;
      auto b = static_cast<unsigned char>(d_[pos_++]);
      out |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) return true;
    }
    return true;
  }
  std::string_view d_;
  std::string part_;
  size_t pos_ = 0;
};

// Reads the fixed-size fields of a record body in order.
class Body {
 public:
  explicit Body(std::string_view b) : b_(b) {}
  bool ok() const { return ok_; }
  uint32_t u32() { return static_cast<uint32_t>(le(4)); }
  uint16_t u16() { return static_cast<uint16_t>(le(2)); }
  uint8_t u8() { return static_cast<uint8_t>(le(1)); }
  double f64() {
    uint64_t bits = le(8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  // XLWideString: a count of UTF-16 code units, then the units.
  std::string wide() {
    uint32_t n = u32();
    if (n == 0xFFFFFFFF) return "";  // the null string
    if (!ok_ || n > (b_.size() - p_) / 2) {
      ok_ = false;
      return "";
    }
    std::string out = utf16_text(b_.substr(p_, size_t{n} * 2), false);
    p_ += size_t{n} * 2;
    return out;
  }

 private:
  uint64_t le(int n) {
    if (!ok_ || b_.size() - p_ < static_cast<size_t>(n)) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(b_[p_ + i])) << (8 * i);
    p_ += static_cast<size_t>(n);
    return v;
  }
  std::string_view b_;
  size_t p_ = 0;
  bool ok_ = true;
};

// An RK number: a double's high 30 bits or a 30-bit integer, optionally ÷ 100.
double rk_value(uint32_t rk) {
  double v;
  if (rk & 2) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFC) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (rk & 1) ? v / 100 : v;
}

std::vector<bool> date_styles(const ZipArchive& zip, const std::string& part) {
  std::vector<bool> out;
  auto data = zip.read(part);
  if (!data) return out;
  std::map<uint32_t, bool> custom;
  std::vector<uint16_t> fmts;
  bool in_cell_xfs = false;
  Records rs(*data, "styles");
  for (Record r; rs.next(r);) {
    if (r.type == kFmt) {
      Body b(r.body);
      uint16_t id = b.u16();
      std::string code = b.wide();
      if (b.ok()) custom[id] = is_date_format_code(code);
    } else if (r.type == kBeginCellXfs) {
      in_cell_xfs = true;
    } else if (r.type == kEndCellXfs) {
      in_cell_xfs = false;
    } else if (r.type == kXf && in_cell_xfs) {
      Body b(r.body);
      b.u16();  // parent
      uint16_t id = b.u16();
      auto it = custom.find(id);
      out.push_back(it != custom.end() ? it->second : is_builtin_date_format(id));
    }
  }
  return out;
}

}  // namespace

ImportTable read_xlsb_workbook(std::string_view bytes) {
  ZipArchive zip(bytes);
  std::string wb_part = "xl/workbook.bin";
  for (const auto& [id, r] : read_package_rels(zip, "_rels/.rels"))  // the package names its main part
    if (r.type.ends_with("/officeDocument")) wb_part = r.target;
  auto wb = zip.read(wb_part);
  if (!wb || !wb_part.ends_with(".bin")) throw OpenError("not a binary Excel workbook (no workbook.bin)");
  auto rels = read_package_rels(zip, wb_part);

  bool date1904 = false;
  std::optional<std::string> first_rel;
  Records rs(*wb, "workbook.bin");
  for (Record r; rs.next(r);) {
    if (r.type == kWbProp) {
      Body b(r.body);
      date1904 = (b.u32() & 1) != 0;
    } else if (r.type == kBundleSh && !first_rel) {
      Body b(r.body);
      b.u32();  // visibility
      b.u32();  // tab id
      std::string rel = b.wide();
      if (!b.ok()) throw OpenError("workbook.bin is damaged");
      first_rel = rel;
    }
  }
  if (!first_rel) fail_no_sheets();
  auto sheet_part = rels.find(*first_rel);
  if (sheet_part == rels.end()) throw SheetError("the first sheet has no part");

  // The shared strings, back to back in one buffer.
  std::string shared_text;
  std::vector<uint64_t> shared_end;
  if (auto sst = zip.read(rel_target_of_type(rels, "/sharedStrings", ""))) {
    Records ss(*sst, "sharedStrings.bin");
    for (Record r; ss.next(r);)
      if (r.type == kSstItem) {
        Body b(r.body);
        b.u8();  // rich text and phonetic flags
        shared_text += b.wide();
        shared_end.push_back(shared_text.size());
      }
  }
  auto shared = [&](size_t i) {
    size_t from = i ? shared_end[i - 1] : 0;
    return std::string_view(shared_text).substr(from, shared_end[i] - from);
  };
  std::vector<bool> is_date = date_styles(zip, rel_target_of_type(rels, "/styles", ""));

  auto sheet = zip.read(sheet_part->second.target);
  if (!sheet) throw SheetError("the sheet's part " + sheet_part->second.target + " is missing");
  SheetBuilder out;
  uint64_t row = 0;
  // The short cell records carry no column: each stands in the column after
  // the cell record before it in the row.
  uint64_t next_col = 0;
  Records cells(*sheet, "the first sheet");
  try {
    for (Record r; cells.next(r);) {
      Body b(r.body);
      if (r.type == kRowHdr) {
        row = b.u32();
        out.claim_rows(row);
        next_col = 0;
        continue;
      }
      if (r.type == kWsDim) {
        b.u32();
        uint32_t last = b.u32();
        if (b.ok()) out.claim_rows(last);
        continue;
      }
      const bool is_short = r.type >= kShortBlank && r.type <= kShortIsst;
      if (r.type > kFmlaError && r.type != kCellRString && !is_short) continue;
      uint64_t col = is_short ? next_col : b.u32();
      uint32_t style = b.u32() & 0xFFFFFF;
      if (!b.ok()) throw SheetError("a cell record is damaged");
      next_col = col + 1;
      if (r.type == kCellBlank || r.type == kShortBlank) continue;  // a styled cell without a value
      bool date = style < is_date.size() && is_date[style];
      auto number = [&](double d) { return date ? serial_date_text(d, date1904) : number_text(d); };
      std::string text;
      switch (r.type) {
        case kCellRk: case kShortRk: text = number(rk_value(b.u32())); break;
        case kCellReal: case kFmlaNum: case kShortReal: text = number(b.f64()); break;
        case kCellError: case kFmlaError: case kShortError: text = error_code_text(b.u8()); break;
        case kCellBool: case kFmlaBool: case kShortBool: text = b.u8() ? "yes" : "no"; break;
        case kCellSt: case kFmlaString: case kShortSt: text = trim(b.wide()); break;
        case kCellRString: b.u8(); text = trim(b.wide()); break;
        case kCellIsst: case kShortIsst: {
          uint32_t i = b.u32();
          if (b.ok() && i >= shared_end.size()) throw SheetError("a cell names a shared string that does not exist");
          if (b.ok()) text = trim(shared(i));
          break;
        }
      }
      if (!b.ok()) throw SheetError("a cell record is damaged");
      out.cell(row, col, std::move(text));
    }
  } catch (const OpenError& e) {
    throw SheetError(e.what());
  }
  return out.finish();
}

}  // namespace tillane::import_cells
