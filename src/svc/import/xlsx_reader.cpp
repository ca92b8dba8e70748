// xlsx, xlsm and xlam: the Office Open XML spreadsheet in a zip archive. The
// parts stream by as XML events (see xml_stream.h): memory follows the cells,
// not the markup.
#include <charconv>
#include <cstdlib>
#include <map>
#include <vector>

#include "base/text.h"
#include "errors/app_error.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/workbook_readers.h"
#include "svc/import/xml_stream.h"
#include "svc/import/zip_archive.h"

namespace tillane::import_cells {

namespace {

// Column and row (both from 0) of a reference such as "AB12".
bool parse_ref(std::string_view ref, uint64_t& row, uint64_t& col) {
  size_t i = 0;
  uint64_t c = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    c = c * 26 + static_cast<uint64_t>((ref[i] | 0x20) - 'a' + 1);
    if (c > 1'000'000) return false;
    ++i;
  }
  if (i == 0 || i == ref.size()) return false;
  uint64_t r = 0;
  auto res = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
  if (res.ec != std::errc() || res.ptr != ref.data() + ref.size() || r == 0) return false;
  row = r - 1;
  col = c - 1;
  return true;
}

bool parse_double(std::string_view s, double& out) {
  s = std::string_view(s.data(), s.size());
  while (!s.empty() && (s.front() == ' ' || s.front() == '+')) s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Per cell format (the index a cell's "s" names): whether it shows a date.
std::vector<bool> date_styles(const ZipArchive& zip, const std::string& part) {
  struct Handler {
    std::map<uint32_t, bool> custom;
    std::vector<bool> out;
    int depth = 0, xfs_depth = 0;
    bool done() const { return false; }
    void start(std::string_view name, const XML_Char** atts) {
      ++depth;
      auto n = xml_local(name);
      auto id = [&] { return static_cast<uint32_t>(std::strtoul(xml_attr_local(atts, "numFmtId"), nullptr, 10)); };
      if (n == "numFmt") {
        custom[id()] = is_date_format_code(xml_attr_local(atts, "formatCode"));
      } else if (n == "cellXfs" && !xfs_depth) {
        xfs_depth = depth;
      } else if (n == "xf" && xfs_depth && depth == xfs_depth + 1) {
        auto it = custom.find(id());
        out.push_back(it != custom.end() ? it->second : is_builtin_date_format(id()));
      }
    }
    void end(std::string_view) {
      if (depth == xfs_depth) xfs_depth = -1;  // one list of cell formats
      --depth;
    }
    void chars(std::string_view) {}
  } h;
  auto text = zip.read(part);
  if (!text) return {};
  std::string why;
  if (!parse_xml_stream(*text, h, why)) throw OpenError("styles is not valid XML (" + why + ")");
  return std::move(h.out);
}

// The workbook part: its date system and its first sheet.
struct WorkbookPart {
  bool date1904 = false;
  bool found = false;
  std::string sheet_name, sheet_rel;
  bool done() const { return found; }
  void start(std::string_view name, const XML_Char** atts) {
    auto n = xml_local(name);
    if (n == "workbookPr") {
      std::string_view d = xml_attr_local(atts, "date1904");
      date1904 = d == "1" || d == "true";
    } else if (n == "sheet") {
      found = true;
      sheet_name = xml_attr_local(atts, "name");
      for (int i = 0; atts[i]; i += 2)  // the relationship id: "id" with a namespace prefix
        if (std::string_view(atts[i]).find(':') != std::string_view::npos && xml_local(atts[i]) == "id")
          sheet_rel = atts[i + 1];
    }
  }
  void end(std::string_view) {}
  void chars(std::string_view) {}
};

// The text of string items (<si> of the shared strings, <is> of a cell):
// their <t>, or the <t> of their runs, leaving out phonetic runs.
struct ItemText {
  int t_depth = 0;      // inside a <t> that counts
  int skip_depth = 0;   // inside a phonetic run
  int depth = 0;        // below the item
  std::string text;
  void start(std::string_view n) {
    ++depth;
    if (skip_depth) return;
    if (n == "rPh") skip_depth = depth;
    else if (n == "t" && (depth == 1 || depth == 2)) t_depth = depth;
  }
  void end() {
    if (depth == skip_depth) skip_depth = 0;
    if (depth == t_depth) t_depth = 0;
    --depth;
  }
  void chars(std::string_view s) {
    if (t_depth && !skip_depth) {
      check_cell_length(text);
      text.append(s);
    }
  }
};

// The shared strings, back to back in one buffer.
struct SharedStrings {
  std::string text;
  std::vector<uint64_t> ends;
  bool in_si = false;
  ItemText item;
  size_t size() const { return ends.size(); }
  std::string_view operator[](size_t i) const {
    size_t from = i ? ends[i - 1] : 0;
    return std::string_view(text).substr(from, ends[i] - from);
  }
  bool done() const { return false; }
  void start(std::string_view name, const XML_Char**) {
    auto n = xml_local(name);
    if (in_si) item.start(n);
    else if (n == "si") in_si = true, item = {};
  }
  void end(std::string_view name) {
    if (!in_si) return;
    if (item.depth > 0) return item.end();
    (void)name;
    in_si = false;
    text += item.text;
    ends.push_back(text.size());
  }
  void chars(std::string_view s) {
    if (in_si) item.chars(s);
  }
};

// The cells of a worksheet part, as its elements stream by.
struct SheetWalker {
  SheetWalker(SheetBuilder& builder, const SharedStrings& strings, const std::vector<bool>& dates, bool d1904)
      : b(builder), shared(strings), is_date(dates), date1904(d1904) {}
  SheetBuilder& b;
  const SharedStrings& shared;
  const std::vector<bool>& is_date;
  bool date1904;
  bool done() const { return false; }

  int depth = 0, data_depth = 0;  // data_depth: of <sheetData>
  uint64_t next_row = 0, next_col = 0, r = 0;
  // The open cell.
  int c_depth = 0;
  uint64_t rr = 0, cc = 0;
  std::string t, s_attr, v;
  bool has_v = false, in_v = false, in_is = false;
  ItemText inline_text;

  void start(std::string_view name, const XML_Char** atts) {
    ++depth;
    auto n = xml_local(name);
    if (c_depth) {
      if (in_is) inline_text.start(n);
      else if (depth == c_depth + 1 && n == "v") in_v = true, has_v = true;
      else if (depth == c_depth + 1 && n == "is") in_is = true, inline_text = {};
      return;
    }
    if (!data_depth) {
      if (n == "sheetData") data_depth = depth;
      else if (n == "dimension") claim_dimension(atts);
      return;
    }
    if (depth == data_depth + 1 && n == "row") {
      r = next_row;
      if (const char* rs = xml_attr_local(atts, "r"); *rs) r = std::strtoull(rs, nullptr, 10) - 1;
      b.claim_rows(r);
      next_row = r + 1;
      next_col = 0;
    } else if (depth == data_depth + 2 && n == "c") {
      c_depth = depth;
      rr = r, cc = next_col;
      if (const char* ref = xml_attr_local(atts, "r"); *ref && !parse_ref(ref, rr, cc))
        throw SheetError(std::string("bad cell reference ") + ref);
      next_col = cc + 1;
      t = xml_attr_local(atts, "t");
      s_attr = xml_attr_local(atts, "s");
      v.clear();
      has_v = in_v = in_is = false;
    }
  }

  // <dimension ref="A1:H200">: the last row it names.
  void claim_dimension(const XML_Char** atts) {
    std::string_view ref = xml_attr_local(atts, "ref");
    size_t colon = ref.find(':');
    uint64_t dr, dc;
    if (parse_ref(colon == std::string_view::npos ? ref : ref.substr(colon + 1), dr, dc)) b.claim_rows(dr);
  }

  void chars(std::string_view s) {
    if (in_is) inline_text.chars(s);
    else if (in_v) {
      check_cell_length(v);
      v.append(s);
    }
  }

  void end(std::string_view) {
    if (c_depth) {
      if (in_is) {
        if (inline_text.depth > 0) inline_text.end();
        else in_is = false;
      } else if (in_v && depth == c_depth + 1) {
        in_v = false;
      } else if (depth == c_depth) {
        c_depth = 0;
        close_cell();
      }
    } else if (depth == data_depth) {
      data_depth = 0;
    }
    --depth;
  }

  void close_cell() {
    if (t == "inlineStr") return b.cell(rr, cc, trim(inline_text.text));
    if (!has_v) return;  // a styled cell without a value
    std::string vt = trim(v);
    if (t == "s") {
      unsigned long idx = std::strtoul(vt.c_str(), nullptr, 10);
      if (idx >= shared.size()) throw SheetError("a cell names a shared string that does not exist");
      b.cell(rr, cc, trim(shared[idx]));
    } else if (t == "str" || t == "e") {
      b.cell(rr, cc, vt);
    } else if (t == "b") {
      b.cell(rr, cc, vt == "1" || vt == "true" ? "yes" : "no");
    } else if (t == "d") {
      b.cell(rr, cc, iso_date_text(vt));
    } else {
      double d;
      if (!parse_double(vt, d)) throw SheetError("a number cell holds " + std::string(v));
      unsigned long st = std::strtoul(s_attr.c_str(), nullptr, 10);
      bool date = st < is_date.size() && is_date[st];
      b.cell(rr, cc, date ? serial_date_text(d, date1904) : number_text(d));
    }
  }
};

}  // namespace

ImportTable read_xlsx_workbook(std::string_view bytes) {
  ZipArchive zip(bytes);
  std::string wb_part = "xl/workbook.xml";
  for (const auto& [id, r] : read_package_rels(zip, "_rels/.rels"))  // the package names its main part
    if (r.type.ends_with("/officeDocument")) wb_part = r.target;
  auto wb_text = zip.read(wb_part);
  if (!wb_text) throw OpenError("not an Excel workbook (no workbook part)");
  WorkbookPart wb;
  std::string why;
  if (!parse_xml_stream(*wb_text, wb, why)) throw OpenError("workbook is not valid XML (" + why + ")");
  const bool date1904 = wb.date1904;
  auto rels = read_package_rels(zip, wb_part);
  if (!wb.found) fail_no_sheets();
  auto rel = rels.find(wb.sheet_rel);
  if (rel == rels.end()) throw SheetError("sheet " + wb.sheet_name + " has no part");

  SharedStrings shared;
  if (auto sst = zip.read(rel_target_of_type(rels, "/sharedStrings", "xl/sharedStrings.xml"))) {
    std::string why;
    if (!parse_xml_stream(*sst, shared, why)) throw OpenError("shared strings is not valid XML (" + why + ")");
  }
  std::vector<bool> is_date = date_styles(zip, rel_target_of_type(rels, "/styles", "xl/styles.xml"));

  auto sheet_text = zip.read(rel->second.target);
  if (!sheet_text) throw SheetError("the sheet's part " + rel->second.target + " is missing");
  SheetBuilder b;
  SheetWalker w(b, shared, is_date, date1904);
  if (!parse_xml_stream(*sheet_text, w, why)) throw SheetError("the sheet is not valid XML (" + why + ")");
  return b.finish();
}

void fail_no_sheets() { fail_invalid("The file has no sheets."); }

}  // namespace tillane::import_cells
