// ods: the OpenDocument spreadsheet in a zip archive (content.xml).
#include <pugixml.hpp>

#include <cstdlib>
#include <string>

#include "base/text.h"
#include "errors/app_error.h"
#include "svc/import/sheet_cells.h"
#include "svc/import/workbook_readers.h"
#include "svc/import/zip_archive.h"

namespace tillane::import_cells {

namespace {

// ODF limits a sheet to 16,384 columns; repeats beyond it are ignored.
constexpr uint64_t kMaxColumns = 16384;

std::string_view name_of(pugi::xml_node n) { return n.name(); }

uint64_t repeat(pugi::xml_node n, const char* attr_name) {
  const char* v = n.attribute(attr_name).value();
  if (!*v) return 1;
  unsigned long long r = std::strtoull(v, nullptr, 10);
  return r == 0 ? 1 : r;
}

// The text of a paragraph: its text and spans, with the space, tab and
// line-break elements as the characters they stand for.
void paragraph_text(pugi::xml_node n, std::string& out) {
  for (auto c : n.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
      continue;
    }
    std::string_view nm = name_of(c);
    if (nm == "text:s") {
      uint64_t k = repeat(c, "text:c");
      out.append(static_cast<size_t>(std::min<uint64_t>(k, 10000)), ' ');
    } else if (nm == "text:tab") {
      out += '\t';
    } else if (nm == "text:line-break") {
      out += '\n';
    } else if (nm == "text:note" || nm == "office:annotation") {
      continue;
    } else {
      paragraph_text(c, out);
    }
  }
}

std::string cell_text(pugi::xml_node c, bool& has_value) {
  std::string_view type = c.attribute("office:value-type").value();
  has_value = true;
  if (type == "float" || type == "percentage" || type == "currency") {
    return number_text(std::strtod(c.attribute("office:value").value(), nullptr));
  }
  if (type == "date") return iso_date_text(trim(c.attribute("office:date-value").value()));
  if (type == "time") return trim(c.attribute("office:time-value").value());
  if (type == "boolean") {
    std::string_view v = c.attribute("office:boolean-value").value();
    return v == "true" || v == "1" ? "yes" : "no";
  }
  std::string text;
  bool any_p = false;
  for (auto p : c.children("text:p")) {
    if (any_p) text += '\n';
    any_p = true;
    paragraph_text(p, text);
  }
  if (type == "string") {
    if (!any_p) text = c.attribute("office:string-value").value();
    return trim(text);
  }
  has_value = any_p;
  return trim(text);
}

struct Walker {
  SheetBuilder& b;
  uint64_t row = 0;

  void rows(pugi::xml_node parent) {
    for (auto n : parent.children()) {
      std::string_view nm = name_of(n);
      if (nm == "table:table-row") {
        one_row(n);
      } else if (nm == "table:table-row-group" || nm == "table:table-header-rows" || nm == "table:table-rows") {
        rows(n);
      }
    }
  }

  void one_row(pugi::xml_node r) {
    uint64_t times = repeat(r, "table:number-rows-repeated");
    // Read the row's cells once; a repeated row repeats them.
    std::vector<std::pair<uint64_t, std::string>> cells;
    uint64_t col = 0;
    for (auto c : r.children()) {
      std::string_view nm = name_of(c);
      if (nm != "table:table-cell" && nm != "table:covered-table-cell") continue;
      uint64_t span = repeat(c, "table:number-columns-repeated");
      bool has_value = false;
      std::string text = cell_text(c, has_value);
      if (has_value)
        for (uint64_t k = 0; k < span && col + k < kMaxColumns; ++k) cells.emplace_back(col + k, text);
      col += span;
    }
    if (!cells.empty()) {
      if (times > kMaxSheetRows || row + times > kMaxSheetRows) b.claim_rows(row + times);
      if (cells.size() * times > kMaxSheetCells)
        fail_invalid("This sheet is too large to import: it would hold more than 20,000,000 cells.");
      for (uint64_t t = 0; t < times; ++t)
        for (const auto& [cc, text] : cells) b.cell(row + t, cc, text);
    }
    row += times;
  }
};

}  // namespace

ImportTable read_ods_workbook(std::string_view bytes) {
  ZipArchive zip(bytes);
  auto content = zip.read("content.xml");
  if (!content) throw OpenError("not an OpenDocument spreadsheet (no content.xml)");
  if (auto mime = zip.read("mimetype"); mime && trim(*mime) != "application/vnd.oasis.opendocument.spreadsheet")
    throw OpenError("not an OpenDocument spreadsheet (" + trim(*mime) + ")");
  pugi::xml_document doc;
  auto r = doc.load_buffer_inplace(content->data(), content->size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!r) throw OpenError(std::string("content.xml is not valid XML (") + r.description() + ")");
  auto sheet_list = doc.child("office:document-content").child("office:body").child("office:spreadsheet");
  pugi::xml_node first = sheet_list.child("table:table");
  if (!first) fail_no_sheets();
  SheetBuilder b;
  Walker w{b};
  w.rows(first);
  return b.finish();
}

}  // namespace tillane::import_cells
