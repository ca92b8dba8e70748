// The product read model: one base query that joins a product with its
// pharmacy row and usual supplier and computes its stock figures, wrapped by
// a caller's condition and order; the Product record and its JSON form; and
// the masking of costs for staff who may not see them. Callers hold the
// database mutex for the whole call; nothing is kept between calls.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "base/json.h"
#include "app/session.h"

namespace tillane {

struct ProductUnit {
  std::string id;
  std::string name;
  int64_t factor = 1;
  int64_t price = 0;
  int64_t wholesale_price = 0;
  std::optional<std::string> barcode;
};

struct ProductBatch {
  std::string id;
  std::string batch_no;
  std::optional<std::string> mfg_date;
  std::optional<std::string> exp_date;
  int64_t qty = 0;
  double cost_per_base = 0;
};

struct Product {
  std::string id;
  std::string name;
  std::optional<std::string> manufacturer, category, barcode, sku;
  std::string base_unit;
  std::optional<std::string> default_unit;
  int64_t min_stock = 0, reorder_level = 0;
  std::optional<std::string> supplier_id, supplier_name, rack;
  double max_discount_pct = 100;
  bool track_expiry = true, active = true;
  std::optional<std::string> generic, strength, dosage_form;
  bool rx_required = false;
  std::optional<std::string> controlled, allergy_class;
  bool cold_chain = false, sold_by_weight = false;
  std::optional<std::string> variant_of;
  std::optional<Json> attributes;
  bool track_serial = false;
  int64_t warranty_months = 0;
  int64_t sellable = 0, expired_qty = 0;
  std::optional<std::string> next_exp;
  int64_t batch_count = 0;
  double avg_cost = 0;
  int64_t sold30 = 0;
  std::vector<ProductUnit> units;
  std::vector<ProductBatch> batches;
};

// The base product query with `?1` today's local date and `?2` the time 30 days ago.
// A product row without an id (possible from a muted sync write) is left out.
extern const char* const kBaseProductQuery;

// Reads products: "SELECT * FROM (base) x WHERE {condition} ORDER BY {order}
// LIMIT … OFFSET …". Condition and order are trusted text of the calling
// service; caller parameters are bound as text from ?3 upward.
std::vector<Product> load_product_summaries(db::Db& db, const std::string& condition,
                                            const std::vector<std::string>& params, const std::string& order,
                                            int64_t limit, int64_t offset, bool with_batches);

// The products with these ids (any order), through the same query; the
// statements for up to 50 ids stay prepared on the connection.
std::vector<Product> load_products_by_ids(db::Db& db, const std::vector<std::string>& ids, bool with_batches);

// One output row of the base query, every column read by name.
Product product_from_row(const db::Stmt& st);

std::vector<ProductUnit> list_product_units(db::Db& db, const std::string& product_id);
// Batches with stock, or all of them; undated last, earliest expiry first.
std::vector<ProductBatch> list_product_batches(db::Db& db, const std::string& product_id, bool all_batches);

// One product by id, active or archived, with batches; Invalid when missing.
Product load_product(db::Db& db, const std::string& id);

// May the staff member see cost figures of products (view_profit or receive_purchases).
bool can_see_costs(const Session& s);
void mask_product_costs(std::vector<Product>& products, const Session& s);
void mask_product_costs(Product& product, const Session& s);

Json product_json(const Product& p);
Json products_json(const std::vector<Product>& ps);
Json batch_json(const ProductBatch& b);

}  // namespace tillane
