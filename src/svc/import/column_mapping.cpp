#include "svc/import/column_mapping.h"

#include "base/text.h"
#include "errors/app_error.h"
#include "base/case_fold.h"

namespace tillane {

namespace {

const std::vector<ImportField> kCustomerFields = {
    {"name", {"name", "customer", "customer name", "patient", "party"}},
    {"phone", {"phone", "mobile", "cell", "contact", "phone number", "mobile number"}},
    {"balance", {"balance", "owes", "due", "receivable", "outstanding", "opening balance", "udhaar"}},
    {"credit", {"credit", "credit allowed", "on account"}},
    {"allergies", {"allergies", "allergy"}},
    {"notes", {"notes", "note", "remarks", "address"}},
};

const std::vector<ImportField> kProductFields = {
    {"name", {"name", "product", "product name", "item", "item name", "medicine", "medicine name", "brand", "description"}},
    {"generic", {"generic", "salt", "formula", "composition", "generic name"}},
    {"strength", {"strength", "potency", "dose"}},
    {"form", {"form", "dosage form", "type"}},
    {"manufacturer", {"manufacturer", "company", "mfr", "make", "maker"}},
    {"category", {"category", "group", "class"}},
    {"barcode", {"barcode", "bar code", "ean", "upc"}},
    {"base_unit", {"unit", "base unit", "smallest unit"}},
    {"pack_unit", {"pack unit", "pack type", "packing"}},
    {"pack_size", {"pack size", "pack", "per pack", "units per pack", "qty per pack"}},
    {"price", {"price", "sale price", "retail price", "mrp", "selling price", "rate", "retail"}},
    {"cost", {"cost", "cost price", "purchase price", "trade price", "tp"}},
    {"stock", {"stock", "qty", "quantity", "balance", "on hand", "opening stock", "closing stock"}},
    {"batch", {"batch", "batch no", "batch number", "lot"}},
    {"expiry", {"expiry", "exp", "expiry date", "exp date", "expires"}},
    {"rx", {"rx", "prescription", "prescription required"}},
    {"min_stock", {"min stock", "minimum", "min", "minimum stock"}},
    {"rack", {"rack", "shelf", "location"}},
};

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(' ', start);
    if (end == std::string_view::npos) end = s.size();
    out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

const std::vector<ImportField>& import_fields(std::string_view kind) {
  if (kind == "products") return kProductFields;
  if (kind == "customers") return kCustomerFields;
  fail_invalid("Unknown import type.");
}

std::string normalize_header(std::string_view header) {
  std::string lower = lower_unicode(header);
  std::string out, piece;
  auto flush = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out += piece;
    piece.clear();
  };
  for (size_t i = 0; i < lower.size();) {
    char32_t cp;
    size_t n = utf8_decode(lower, i, cp);
    if (cp == '_' || cp == '.' || cp == '-' || cp == '/' || is_white_space(cp)) flush();
    else piece.append(lower, i, n);
    i += n;
  }
  flush();
  return out;
}

ColumnMapping auto_map_columns(std::string_view kind, const std::vector<std::string>& headers) {
  const auto& fields = import_fields(kind);
  std::vector<bool> taken(headers.size(), false);
  std::vector<std::vector<std::string>> pieces;
  pieces.reserve(headers.size());
  for (const auto& h : headers) pieces.push_back(words(h));
  ColumnMapping out;
  for (int pass = 1; pass <= 2; ++pass) {
    for (const auto& f : fields) {
      if (out.contains(f.key)) continue;
      for (size_t col = 0; col < headers.size(); ++col) {
        if (taken[col] || headers[col].empty()) continue;
        bool match = false;
        for (const char* syn : f.synonyms) {
          if (pass == 1) match = headers[col] == syn;
          else
            for (const auto& w : pieces[col]) match = match || w == syn;
          if (match) break;
        }
        if (match) {
          out[f.key] = col;
          taken[col] = true;
          break;
        }
      }
    }
  }
  return out;
}

std::string mapped_cell(const ColumnMapping& mapping, const ImportRow& row, std::string_view key) {
  auto it = mapping.find(std::string(key));
  if (it == mapping.end() || it->second >= row.size()) return "";
  return trim(row[it->second]);
}

ColumnMapping decode_column_mapping(const Json& v) {
  if (!v.is_object()) throw DecodeError("invalid type: " + describe_json(v) + ", expected a map");
  ColumnMapping out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const Json& n = it.value();
    if (n.is_number_unsigned()) out[it.key()] = n.get<uint64_t>();
    else if (n.is_number_integer() && n.get<int64_t>() >= 0) out[it.key()] = static_cast<uint64_t>(n.get<int64_t>());
    else throw DecodeError("invalid value: " + describe_json(n) + ", expected a column number of 0 or more");
  }
  return out;
}

Json column_mapping_json(const ColumnMapping& m) {
  Json j = Json::object();
  for (const auto& [k, v] : m) j[k] = v;
  return j;
}

}  // namespace tillane
