// ProductInput: the one record through which a product is created or changed
// (the product editor and the products import), with its selling units,
// pharmacy attributes and opening stock, decoded by the strict decoder.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace tillane {

struct UnitInput {
  std::string id;  // accepted and not used: units are matched by name
  std::string name;
  int64_t factor = 1;
  int64_t price = 0;
  int64_t wholesale_price = 0;
  std::optional<std::string> barcode;
};

struct PharmaInput {
  std::optional<std::string> generic;
  std::optional<std::string> strength;
  std::optional<std::string> dosage_form;
  bool rx_required = false;
  std::optional<std::string> controlled_schedule;
  std::optional<std::string> allergy_class;
  bool cold_chain = false;
};

struct OpeningBatch {
  std::string batch_no;
  std::optional<std::string> mfg_date;
  std::optional<std::string> exp_date;
  int64_t qty = 0;
  double cost_per_base = 0;
};

struct ProductInput {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> manufacturer;
  std::optional<std::string> category;
  std::optional<std::string> barcode;
  std::optional<std::string> sku;
  std::optional<std::string> default_unit;
  int64_t min_stock = 0;
  int64_t reorder_level = 0;
  std::optional<std::string> supplier_id;
  std::optional<std::string> rack;
  std::optional<double> max_discount_pct;
  bool track_expiry = true;
  std::vector<UnitInput> units;
  std::optional<PharmaInput> pharma;
  std::vector<OpeningBatch> opening_batches;
  bool sold_by_weight = false;
  std::optional<std::string> variant_of;
  std::optional<std::map<std::string, std::string>> attributes;
  bool track_serial = false;
  int64_t warranty_months = 0;
};

// Throws DecodeError naming the field or the expected type.
UnitInput decode_unit_input(const Json& v);
PharmaInput decode_pharma_input(const Json& v);
OpeningBatch decode_opening_batch(const Json& v);
ProductInput decode_product_input(const Json& v);

}  // namespace tillane
