// xlsx, xlsm and xlam: the Office Open XML spreadsheet in a zip archive.
#include <pugixml.hpp>

#include <charconv>
#include <cstdlib>
#include <map>
#include <vector>

#include "base/text.h"
#include "errors/app_error.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/workbook_readers.h"
#include "svc/import/zip_archive.h"

namespace tillane::import_cells {

namespace {

// Element names without their namespace prefix.
std::string_view local(const char* name) {
  std::string_view n(name);
  size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node n, std::string_view name) {
  for (auto c : n.children())
    if (c.type() == pugi::node_element && local(c.name()) == name) return c;
  return {};
}

const char* attr(pugi::xml_node n, std::string_view name) {
  for (auto a : n.attributes())
    if (local(a.name()) == name) return a.value();
  return "";
}

// Relationship id of an element: the attribute "id" in the relationships namespace.
std::string rel_id(pugi::xml_node n) {
  for (auto a : n.attributes()) {
    std::string_view full(a.name());
    if (full.find(':') != std::string_view::npos && local(a.name()) == "id") return a.value();
  }
  return "";
}

void parse(pugi::xml_document& doc, std::string& text, const std::string& part) {
  auto r = doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!r) throw OpenError(part + " is not valid XML (" + r.description() + ")");
}

struct Rel {
  std::string type, target;
};
std::map<std::string, Rel> read_rels(const ZipArchive& zip, const std::string& part) {
  std::map<std::string, Rel> out;
  size_t slash = part.rfind('/');
  std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
  auto text = zip.read(dir + "_rels/" + name + ".rels");
  if (!text) return out;
  pugi::xml_document doc;
  parse(doc, *text, name + ".rels");
  for (auto r : child(doc, "Relationships").children())
    if (local(r.name()) == "Relationship")
      out[attr(r, "Id")] = Rel{attr(r, "Type"), resolve_part(part, attr(r, "Target"))};
  return out;
}

std::string rel_of_type(const std::map<std::string, Rel>& rels, std::string_view suffix, std::string fallback) {
  for (const auto& [id, r] : rels)
    if (r.type.size() >= suffix.size() && r.type.compare(r.type.size() - suffix.size(), suffix.size(), suffix) == 0)
      return r.target;
  return fallback;
}

// The text of a string item: <t> itself, or the <t> of its runs, leaving out phonetic runs.
std::string item_text(pugi::xml_node si) {
  std::string out;
  for (auto c : si.children()) {
    auto n = local(c.name());
    if (n == "t") out += c.text().get();
    else if (n == "r") out += child(c, "t").text().get();
  }
  return out;
}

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

std::vector<bool> date_styles(const ZipArchive& zip, const std::string& part) {
  std::vector<bool> out;
  auto text = zip.read(part);
  if (!text) return out;
  pugi::xml_document doc;
  parse(doc, *text, "styles");
  auto sheet = child(doc, "styleSheet");
  std::map<uint32_t, bool> custom;
  for (auto f : child(sheet, "numFmts").children())
    if (local(f.name()) == "numFmt")
      custom[static_cast<uint32_t>(std::strtoul(attr(f, "numFmtId"), nullptr, 10))] =
          is_date_format_code(attr(f, "formatCode"));
  for (auto xf : child(sheet, "cellXfs").children()) {
    if (local(xf.name()) != "xf") continue;
    auto id = static_cast<uint32_t>(std::strtoul(attr(xf, "numFmtId"), nullptr, 10));
    auto it = custom.find(id);
    out.push_back(it != custom.end() ? it->second : is_builtin_date_format(id));
  }
  return out;
}

}  // namespace

ImportTable read_xlsx_workbook(std::string_view bytes) {
  ZipArchive zip(bytes);
  std::string wb_part = "xl/workbook.xml";
  for (const auto& [id, r] : read_rels(zip, "_rels/.rels"))  // the package names its main part
    if (r.type.ends_with("/officeDocument")) wb_part = r.target;
  auto wb_text = zip.read(wb_part);
  if (!wb_text) throw OpenError("not an Excel workbook (no workbook part)");
  pugi::xml_document wb;
  parse(wb, *wb_text, "workbook");
  auto workbook = child(wb, "workbook");
  std::string_view d1904 = attr(child(workbook, "workbookPr"), "date1904");
  bool date1904 = d1904 == "1" || d1904 == "true";
  auto rels = read_rels(zip, wb_part);

  pugi::xml_node first;
  for (auto s : child(workbook, "sheets").children())
    if (local(s.name()) == "sheet") {
      first = s;
      break;
    }
  if (!first) fail_no_sheets();
  auto rel = rels.find(rel_id(first));
  if (rel == rels.end()) throw SheetError(std::string("sheet ") + attr(first, "name") + " has no part");

  std::vector<std::string> shared;
  if (auto sst = zip.read(rel_of_type(rels, "/sharedStrings", "xl/sharedStrings.xml"))) {
    pugi::xml_document doc;
    parse(doc, *sst, "shared strings");
    for (auto si : child(doc, "sst").children())
      if (local(si.name()) == "si") shared.push_back(item_text(si));
  }
  std::vector<bool> is_date = date_styles(zip, rel_of_type(rels, "/styles", "xl/styles.xml"));

  auto sheet_text = zip.read(rel->second.target);
  if (!sheet_text) throw SheetError("the sheet's part " + rel->second.target + " is missing");
  pugi::xml_document sd;
  {
    auto r = sd.load_buffer_inplace(sheet_text->data(), sheet_text->size(),
                                    pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!r) throw SheetError(std::string("the sheet is not valid XML (") + r.description() + ")");
  }
  auto ws = child(sd, "worksheet");
  SheetBuilder b;
  if (auto dim = child(ws, "dimension")) {
    std::string_view ref = attr(dim, "ref");
    size_t colon = ref.find(':');
    uint64_t r, c;
    if (parse_ref(colon == std::string_view::npos ? ref : ref.substr(colon + 1), r, c)) b.claim_rows(r);
  }
  uint64_t next_row = 0;
  for (auto row : child(ws, "sheetData").children()) {
    if (local(row.name()) != "row") continue;
    uint64_t r = next_row;
    if (const char* rs = attr(row, "r"); *rs) r = std::strtoull(rs, nullptr, 10) - 1;
    b.claim_rows(r);
    next_row = r + 1;
    uint64_t next_col = 0;
    for (auto c : row.children()) {
      if (local(c.name()) != "c") continue;
      uint64_t rr = r, cc = next_col;
      if (const char* ref = attr(c, "r"); *ref && !parse_ref(ref, rr, cc))
        throw SheetError(std::string("bad cell reference ") + ref);
      next_col = cc + 1;
      std::string_view t = attr(c, "t");
      pugi::xml_node v = child(c, "v");
      std::string_view vt = v ? v.text().get() : "";
      if (t == "inlineStr") {
        b.cell(rr, cc, trim(item_text(child(c, "is"))));
      } else if (!v) {
        continue;  // a styled cell without a value
      } else if (t == "s") {
        unsigned long idx = std::strtoul(std::string(vt).c_str(), nullptr, 10);
        if (idx >= shared.size()) throw SheetError("a cell names a shared string that does not exist");
        b.cell(rr, cc, trim(shared[idx]));
      } else if (t == "str") {
        b.cell(rr, cc, trim(vt));
      } else if (t == "b") {
        b.cell(rr, cc, trim(vt) == "1" || trim(vt) == "true" ? "yes" : "no");
      } else if (t == "e") {
        b.cell(rr, cc, trim(vt));
      } else if (t == "d") {
        b.cell(rr, cc, iso_date_text(trim(vt)));
      } else {
        double d;
        if (!parse_double(trim(vt), d)) throw SheetError("a number cell holds " + std::string(vt));
        unsigned long s = std::strtoul(attr(c, "s"), nullptr, 10);
        bool date = s < is_date.size() && is_date[s];
        b.cell(rr, cc, date ? serial_date_text(d, date1904) : number_text(d));
      }
    }
  }
  return b.finish();
}

void fail_no_sheets() { fail_invalid("The file has no sheets."); }

}  // namespace tillane::import_cells
