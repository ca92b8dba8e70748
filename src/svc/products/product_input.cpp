#include "svc/products/product_input.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

namespace tillane {

namespace {

// A record's fields in declared order: an array form holds them at these positions.
template <size_t N>
using Fields = std::array<std::string_view, N>;

constexpr Fields<6> kUnitFields = {"id", "name", "factor", "price", "wholesalePrice", "barcode"};
constexpr Fields<7> kPharmaFields = {"generic",           "strength",     "dosageForm", "rxRequired",
                                     "controlledSchedule", "allergyClass", "coldChain"};
constexpr Fields<5> kBatchFields = {"batchNo", "mfgDate", "expDate", "qty", "costPerBase"};
constexpr Fields<21> kProductFields = {
    "id",          "name",           "manufacturer", "category",  "barcode",   "sku",         "defaultUnit",
    "minStock",    "reorderLevel",   "supplierId",   "rack",      "maxDiscountPct", "trackExpiry", "units",
    "pharma",      "openingBatches", "soldByWeight", "variantOf", "attributes", "trackSerial", "warrantyMonths"};

template <size_t N>
RecordReader reader(const Json& v, std::string_view record, const Fields<N>& fields) {
  return RecordReader(v, record, std::vector<std::string>(fields.begin(), fields.end()));
}

// The member as given, null included: fields with a default refuse an explicit null.
template <size_t N>
const Json* raw_member(const Json& v, const Fields<N>& fields, std::string_view key) {
  if (v.is_object()) {
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  }
  auto at = std::find(fields.begin(), fields.end(), key);
  if (at == fields.end()) throw std::logic_error("undeclared field " + std::string(key));
  auto index = static_cast<size_t>(at - fields.begin());
  if (v.is_array() && index < v.size()) return &v[index];
  return nullptr;
}

// A defaulted member read by `read`; a failure names the member.
template <size_t N, class T>
T member_or(const Json& v, const Fields<N>& fields, std::string_view key, T def, T (*read)(const Json&)) {
  const Json* raw = raw_member(v, fields, key);
  if (!raw) return def;
  try {
    return read(*raw);
  } catch (const DecodeError& e) {
    throw DecodeError(std::string(key) + ": " + e.what());
  }
}

template <size_t N>
bool flag_or(const Json& v, const Fields<N>& fields, std::string_view key, bool def) {
  return member_or(v, fields, key, def, json_bool);
}

template <size_t N>
int64_t int_or(const Json& v, const Fields<N>& fields, std::string_view key, int64_t def) {
  return member_or(v, fields, key, def, json_int);
}

}  // namespace

UnitInput decode_unit_input(const Json& v) {
  RecordReader r = reader(v, "Unit", kUnitFields);
  UnitInput u;
  u.id = r.text_or("id", "");
  u.name = r.text("name");
  u.factor = r.integer("factor");
  u.price = r.integer("price");
  u.wholesale_price = int_or(v, kUnitFields, "wholesalePrice", 0);
  u.barcode = r.opt_text("barcode");
  return u;
}

PharmaInput decode_pharma_input(const Json& v) {
  RecordReader r = reader(v, "PharmaInput", kPharmaFields);
  PharmaInput p;
  p.generic = r.opt_text("generic");
  p.strength = r.opt_text("strength");
  p.dosage_form = r.opt_text("dosageForm");
  p.rx_required = flag_or(v, kPharmaFields, "rxRequired", false);
  p.controlled_schedule = r.opt_text("controlledSchedule");
  p.allergy_class = r.opt_text("allergyClass");
  p.cold_chain = flag_or(v, kPharmaFields, "coldChain", false);
  return p;
}

OpeningBatch decode_opening_batch(const Json& v) {
  RecordReader r = reader(v, "OpeningBatch", kBatchFields);
  OpeningBatch b;
  b.batch_no = r.text("batchNo");
  b.mfg_date = r.opt_text("mfgDate");
  b.exp_date = r.opt_text("expDate");
  b.qty = r.integer("qty");
  b.cost_per_base = r.real("costPerBase");
  return b;
}

ProductInput decode_product_input(const Json& v) {
  RecordReader r = reader(v, "ProductInput", kProductFields);
  ProductInput p;
  p.id = r.opt_text("id");
  p.name = r.text("name");
  p.manufacturer = r.opt_text("manufacturer");
  p.category = r.opt_text("category");
  p.barcode = r.opt_text("barcode");
  p.sku = r.opt_text("sku");
  p.default_unit = r.opt_text("defaultUnit");
  p.min_stock = int_or(v, kProductFields, "minStock", 0);
  p.reorder_level = int_or(v, kProductFields, "reorderLevel", 0);
  p.supplier_id = r.opt_text("supplierId");
  p.rack = r.opt_text("rack");
  p.max_discount_pct = r.opt_real("maxDiscountPct");
  p.track_expiry = flag_or(v, kProductFields, "trackExpiry", true);
  r.required("units");
  p.units = r.list("units", decode_unit_input);
  if (const Json* ph = r.get("pharma")) {
    try {
      p.pharma = decode_pharma_input(*ph);
    } catch (const DecodeError& e) {
      throw DecodeError(std::string("pharma: ") + e.what());
    }
  }
  p.opening_batches = r.list("openingBatches", decode_opening_batch);
  p.sold_by_weight = flag_or(v, kProductFields, "soldByWeight", false);
  p.variant_of = r.opt_text("variantOf");
  if (const Json* a = r.get("attributes")) {
    try {
      p.attributes = json_string_map(*a);
    } catch (const DecodeError& e) {
      throw DecodeError(std::string("attributes: ") + e.what());
    }
  }
  p.track_serial = flag_or(v, kProductFields, "trackSerial", false);
  p.warranty_months = int_or(v, kProductFields, "warrantyMonths", 0);
  return p;
}

}  // namespace tillane
