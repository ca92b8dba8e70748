#include "svc/products/product_input.h"

namespace tillane {

namespace {

// The member as given, null included: fields with a default refuse an explicit null.
const Json* raw_member(const Json& v, const char* key, size_t index) {
  if (v.is_object()) {
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  }
  if (v.is_array() && index < v.size()) return &v[index];
  return nullptr;
}

// A defaulted member read by `read`; a failure names the member.
template <class T>
T member_or(const Json& v, const char* key, size_t index, T def, T (*read)(const Json&)) {
  const Json* raw = raw_member(v, key, index);
  if (!raw) return def;
  try {
    return read(*raw);
  } catch (const DecodeError& e) {
    throw DecodeError(std::string(key) + ": " + e.what());
  }
}

bool flag_or(const Json& v, const char* key, size_t index, bool def) { return member_or(v, key, index, def, json_bool); }

int64_t int_or(const Json& v, const char* key, size_t index, int64_t def) {
  return member_or(v, key, index, def, json_int);
}

}  // namespace

UnitInput decode_unit_input(const Json& v) {
  RecordReader r(v, "Unit", {"id", "name", "factor", "price", "wholesalePrice", "barcode"});
  UnitInput u;
  u.id = r.text_or("id", "");
  u.name = r.text("name");
  u.factor = r.integer("factor");
  u.price = r.integer("price");
  u.wholesale_price = int_or(v, "wholesalePrice", 4, 0);
  u.barcode = r.opt_text("barcode");
  return u;
}

PharmaInput decode_pharma_input(const Json& v) {
  RecordReader r(v, "PharmaInput",
                 {"generic", "strength", "dosageForm", "rxRequired", "controlledSchedule", "allergyClass",
                  "coldChain"});
  PharmaInput p;
  p.generic = r.opt_text("generic");
  p.strength = r.opt_text("strength");
  p.dosage_form = r.opt_text("dosageForm");
  p.rx_required = flag_or(v, "rxRequired", 3, false);
  p.controlled_schedule = r.opt_text("controlledSchedule");
  p.allergy_class = r.opt_text("allergyClass");
  p.cold_chain = flag_or(v, "coldChain", 6, false);
  return p;
}

OpeningBatch decode_opening_batch(const Json& v) {
  RecordReader r(v, "OpeningBatch", {"batchNo", "mfgDate", "expDate", "qty", "costPerBase"});
  OpeningBatch b;
  b.batch_no = r.text("batchNo");
  b.mfg_date = r.opt_text("mfgDate");
  b.exp_date = r.opt_text("expDate");
  b.qty = r.integer("qty");
  b.cost_per_base = r.real("costPerBase");
  return b;
}

ProductInput decode_product_input(const Json& v) {
  RecordReader r(v, "ProductInput",
                 {"id", "name", "manufacturer", "category", "barcode", "sku", "defaultUnit", "minStock",
                  "reorderLevel", "supplierId", "rack", "maxDiscountPct", "trackExpiry", "units", "pharma",
                  "openingBatches", "soldByWeight", "variantOf", "attributes", "trackSerial",
                  "warrantyMonths"});
  ProductInput p;
  p.id = r.opt_text("id");
  p.name = r.text("name");
  p.manufacturer = r.opt_text("manufacturer");
  p.category = r.opt_text("category");
  p.barcode = r.opt_text("barcode");
  p.sku = r.opt_text("sku");
  p.default_unit = r.opt_text("defaultUnit");
  p.min_stock = int_or(v, "minStock", 7, 0);
  p.reorder_level = int_or(v, "reorderLevel", 8, 0);
  p.supplier_id = r.opt_text("supplierId");
  p.rack = r.opt_text("rack");
  p.max_discount_pct = r.opt_real("maxDiscountPct");
  p.track_expiry = flag_or(v, "trackExpiry", 12, true);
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
  p.sold_by_weight = flag_or(v, "soldByWeight", 16, false);
  p.variant_of = r.opt_text("variantOf");
  if (const Json* a = r.get("attributes")) {
    try {
      p.attributes = json_string_map(*a);
    } catch (const DecodeError& e) {
      throw DecodeError(std::string("attributes: ") + e.what());
    }
  }
  p.track_serial = flag_or(v, "trackSerial", 19, false);
  p.warranty_months = int_or(v, "warrantyMonths", 20, 0);
  return p;
}

}  // namespace tillane
