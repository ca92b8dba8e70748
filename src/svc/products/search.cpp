#include "svc/products/search.h"

#include <algorithm>
#include <unordered_map>

#include "base/limits.h"
#include "base/text.h"
#include "svc/products/search_index.h"

namespace tillane {

const char* const kSearchCondition =
    "active = 1 AND (name LIKE ?3 OR generic LIKE ?3 OR manufacturer LIKE ?3 OR sku LIKE ?3 "
    "OR strength LIKE ?3 OR attributes LIKE ?3 OR barcode = ?4 "
    "OR (name || ' ' || COALESCE(strength, '')) LIKE ?3 "
    "OR (name || ' ' || COALESCE(strength, '') || ' ' || COALESCE(attributes, '') || ' ' || "
    "COALESCE(generic, '')) LIKE ?6 "
    "OR EXISTS (SELECT 1 FROM product_units u WHERE u.product_id = x.id AND u.barcode = ?4))";

const char* const kSearchOrder =
    "(sellable > 0) DESC, (attributes LIKE ?7) DESC, (name LIKE ?5) DESC, name COLLATE NOCASE";

std::string without(std::string_view s, std::string_view chars) {
  std::string out;
  for (char c : s)
    if (chars.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = utf8_decode(s, i, cp);
    if (is_white_space(cp)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.append(s.substr(i, n));
    }
    i += n;
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string contains_pattern(std::string_view t) { return "%" + without(t, "%_") + "%"; }

SearchPatterns search_patterns(const std::string& t) {
  SearchPatterns p;
  p.contains = contains_pattern(t);
  p.exact = t;
  std::string plain = without(t, "%");
  p.prefix = plain + "%";
  std::string words = "%";
  for (const auto& w : split_words(plain)) words += w + "%";
  if (words == "%") words = "%%";
  p.words = words;
  auto all = split_words(t);
  std::string last = all.empty() ? std::string() : without(all.back(), "%");
  p.attr_word = "%\"" + last + "\"%";
  return p;
}

int64_t search_limit(std::optional<int64_t> limit) {
  if (!limit) return 12;
  return std::clamp<int64_t>(*limit, 1, 50);
}

std::vector<Product> search_products_plain(db::Db& db, const std::string& q, std::optional<int64_t> limit) {
  if (!text_within(trim(q), kMaxSearchLength)) fail_invalid(search_too_long());
  std::string t = trim(q);
  if (t.empty()) return {};
  auto p = search_patterns(t);
  return load_product_summaries(db, kSearchCondition, {p.contains, p.exact, p.prefix, p.words, p.attr_word},
                                kSearchOrder, search_limit(limit), 0, true);
}

std::vector<Product> search_products(db::Db& db, const std::string& q, std::optional<int64_t> limit) {
  if (!text_within(trim(q), kMaxSearchLength)) fail_invalid(search_too_long());
  std::string t = trim(q);
  if (t.empty()) return {};
  auto ids = catalogue_search(db, t, search_limit(limit));
  if (!ids) return search_products_plain(db, q, limit);
  return load_products_in_order(db, *ids, true);
}

std::optional<WeighedLabel> parse_weighed_label(std::string_view code) {
  if (code.size() != 13 || code[0] != '2') return std::nullopt;
  for (char c : code)
    if (c < '0' || c > '9') return std::nullopt;
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (code[i] - '0') * (i % 2 == 0 ? 1 : 3);
  int check = sum % 10 == 0 ? 0 : 10 - sum % 10;
  if (check != code[12] - '0') return std::nullopt;
  WeighedLabel l;
  l.grams = std::stoll(std::string(code.substr(7, 5)));
  if (l.grams <= 0) return std::nullopt;
  l.item_code = std::string(code.substr(2, 5));
  size_t nz = l.item_code.find_first_not_of('0');
  l.item_code_short = nz == std::string::npos ? std::string() : l.item_code.substr(nz);
  return l;
}

std::optional<BarcodeHit> find_by_barcode(db::Db& db, const std::string& code) {
  std::string t = trim(code);
  if (t.empty()) return std::nullopt;
  std::optional<std::string> product_id, unit_name;
  std::optional<int64_t> weight;
  {
    auto& st = db.cached(
        // "barcode <> ''" lets the partial unique index serve; the code is never blank here.
        "SELECT p.id, NULL FROM products p WHERE p.barcode = ?1 AND p.barcode <> '' AND p.active = 1 "
        "AND p.id IS NOT NULL "
        "UNION ALL SELECT u.product_id, u.name FROM product_units u JOIN products p ON p.id = u.product_id "
        "WHERE u.barcode = ?1 AND p.active = 1 LIMIT 1");
    st.bind_all(t);
    if (st.step()) {
      product_id = st.text(0);
      unit_name = st.opt_text(1);
    }
  }
  if (!product_id) {
    auto label = parse_weighed_label(t);
    if (!label) return std::nullopt;
    if (auto hit = catalogue_weighed_product(db, label->item_code, label->item_code_short)) {
      if (!*hit) return std::nullopt;
      product_id = **hit;
    } else {
      auto& st = db.cached(
          "SELECT id FROM products WHERE active = 1 AND sold_by_weight = 1 AND (sku IN (?1, ?2) OR barcode IN (?1, ?2)) "
          "AND id IS NOT NULL LIMIT 1");
      st.bind_all(label->item_code, label->item_code_short);
      if (!st.step()) return std::nullopt;
      product_id = st.text(0);
    }
    weight = label->grams;
  }
  BarcodeHit hit{load_product(db, *product_id), "", weight};
  if (unit_name)
    hit.unit_name = *unit_name;
  else
    hit.unit_name = hit.product.default_unit.value_or(hit.product.base_unit);
  return hit;
}

Json barcode_hit_json(const BarcodeHit& hit) {
  Json j = Json::object();
  j["product"] = product_json(hit.product);
  j["unitName"] = hit.unit_name;
  j["weightG"] = json_or_null(hit.weight_g);
  return j;
}

std::vector<Product> product_alternatives(db::Db& db, const std::string& product_id) {
  auto generic = db.opt_text("SELECT generic FROM pharma_products WHERE product_id = ?1", product_id);
  if (!generic || trim(*generic).empty()) return {};
  return load_product_summaries(db, "active = 1 AND id <> ?3 AND generic = ?4 COLLATE NOCASE AND sellable > 0",
                                {product_id, *generic}, "name", 8, 0, true);
}

std::vector<std::string> product_generics(db::Db& db, const std::string& q) {
  if (!text_within(trim(q), kMaxSearchLength)) fail_invalid(search_too_long());
  auto st = db.prepare(
      "SELECT DISTINCT generic FROM pharma_products WHERE generic LIKE ?1 AND generic IS NOT NULL "
      "ORDER BY generic LIMIT 8");
  st.bind_all(trim(q) + "%");  // typed wildcards keep their meaning here
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

std::vector<std::string> product_categories(db::Db& db) {
  auto st = db.prepare(
      "SELECT DISTINCT category FROM products WHERE category IS NOT NULL AND category <> '' ORDER BY category");
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

}  // namespace tillane
