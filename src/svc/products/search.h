// The catalogue's look-ups: ranked product search, barcode and weighed-label
// lookup, alternatives of the same generic, generic names and categories.
// They only read; callers hold the database mutex and mask costs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "svc/products/read_model.h"

namespace tillane {

// Typed text and LIKE wildcards, one rule per reader: the product search
// drops every "%" and keeps "_" as one character, except in its contains
// pattern, which drops both; the inventory list uses that same contains
// pattern; the generic-name suggestions take the typed text as it stands.

// "%" + the text without "%" and "_" + "%": the search's ?3 and the list's ?3.
std::string contains_pattern(std::string_view trimmed);

// The LIKE patterns of a trimmed search text, bound as ?3 … ?7.
struct SearchPatterns {
  std::string contains;   // ?3: "%" + text without "%" and "_" + "%"
  std::string exact;      // ?4: the text, for barcodes
  std::string prefix;     // ?5: text without "%" + "%"
  std::string words;      // ?6: "%" + words joined by "%" + "%"
  std::string attr_word;  // ?7: "%\"" + last word + "\"%"
};
SearchPatterns search_patterns(const std::string& trimmed);

// Rows per search: 12 when absent, else limit clamped to 1..50.
int64_t search_limit(std::optional<int64_t> limit);

// The condition and order of the search, with ?3 … ?7 as above.
extern const char* const kSearchCondition;
extern const char* const kSearchOrder;

// Active products matching `q`, in stock first, then ranked; batches attached.
std::vector<Product> search_products(db::Db& db, const std::string& q, std::optional<int64_t> limit);
// The same read straight from the base query, without the catalogue index.
std::vector<Product> search_products_plain(db::Db& db, const std::string& q, std::optional<int64_t> limit);

struct WeighedLabel {
  std::string item_code;        // characters 3–7
  std::string item_code_short;  // without leading zeros
  int64_t grams = 0;
};
// A 13-digit EAN-13 label starting with "2" with a good check digit and a weight.
std::optional<WeighedLabel> parse_weighed_label(std::string_view code);

struct BarcodeHit {
  Product product;
  std::string unit_name;
  std::optional<int64_t> weight_g;
};
std::optional<BarcodeHit> find_by_barcode(db::Db& db, const std::string& code);
Json barcode_hit_json(const BarcodeHit& hit);

std::vector<Product> product_alternatives(db::Db& db, const std::string& product_id);
std::vector<std::string> product_generics(db::Db& db, const std::string& q);
std::vector<std::string> product_categories(db::Db& db);

// The text with every byte found in `chars` left out.
std::string without(std::string_view s, std::string_view chars);

// Splits at runs of Unicode white space, dropping empty pieces.
std::vector<std::string> split_words(std::string_view s);

}  // namespace tillane
