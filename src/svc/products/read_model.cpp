#include "svc/products/read_model.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "db/clock.h"
#include "svc/products/attributes.h"
#include "svc/setup/permissions.h"

namespace tillane {

const char* const kBaseProductQuery = R"sql(
SELECT p.id, p.name, p.manufacturer, p.category, p.barcode, p.sku, p.base_unit, p.default_unit,
  p.min_stock, p.reorder_level, p.supplier_id, s.name AS supplier_name, p.rack, p.max_discount_pct,
  p.track_expiry, p.active, p.created_at,
  ph.generic, ph.strength, ph.dosage_form,
  COALESCE(ph.rx_required, 0) AS rx_required,
  ph.controlled_schedule AS controlled,
  ph.allergy_class,
  COALESCE(ph.cold_chain, 0) AS cold_chain,
  p.sold_by_weight, p.variant_of, p.attributes, p.track_serial, p.warranty_months,
  (SELECT COALESCE(SUM(b.qty_on_hand), 0) FROM batches b
     WHERE b.product_id = p.id AND b.qty_on_hand > 0 AND (b.exp_date IS NULL OR b.exp_date >= ?1)) AS sellable,
  (SELECT COALESCE(SUM(b.qty_on_hand), 0) FROM batches b
     WHERE b.product_id = p.id AND b.qty_on_hand > 0 AND b.exp_date < ?1) AS expired_qty,
  (SELECT MIN(b.exp_date) FROM batches b
     WHERE b.product_id = p.id AND b.qty_on_hand > 0 AND b.exp_date >= ?1) AS next_exp,
  (SELECT COUNT(*) FROM batches b WHERE b.product_id = p.id AND b.qty_on_hand > 0) AS batch_count,
  (SELECT CASE WHEN SUM(b.qty_on_hand) > 0
               THEN SUM(b.qty_on_hand * b.cost_per_base) / SUM(b.qty_on_hand)
               ELSE (SELECT b2.cost_per_base FROM batches b2 WHERE b2.product_id = p.id
                     ORDER BY b2.updated_at DESC LIMIT 1) END
     FROM batches b WHERE b.product_id = p.id AND b.qty_on_hand > 0) AS avg_cost,
  (SELECT COALESCE(-SUM(m.qty), 0) FROM stock_movements m
     WHERE m.product_id = p.id AND m.kind IN ('sale', 'sale_return') AND m.created_at >= ?2) AS sold30
FROM products p
LEFT JOIN pharma_products ph ON ph.product_id = p.id
LEFT JOIN suppliers s ON s.id = p.supplier_id
WHERE p.id IS NOT NULL
)sql";

namespace {

// Finds a column of one prepared read by name.
struct Columns {
  explicit Columns(const db::Stmt& st) : st_(st) {}
  int operator()(const char* name) const {
    for (int i = 0; i < st_.columns(); ++i)
      if (std::strcmp(sqlite3_column_name(st_.raw(), i), name) == 0) return i;
    throw AppError::db(std::string("no such column: ") + name);
  }
  const db::Stmt& st_;
};

// The column's storage class, refused unless it is one of `allowed`.
int column_type(const db::Stmt& st, int col, const char* name, std::initializer_list<int> allowed) {
  int t = sqlite3_column_type(st.raw(), col);
  if (std::find(allowed.begin(), allowed.end(), t) == allowed.end())
    throw AppError::db(std::string("Invalid column type at column ") + name);
  return t;
}

int64_t req_int(const db::Stmt& st, int col, const char* name) {
  column_type(st, col, name, {SQLITE_INTEGER});
  return st.i64(col);
}

double req_real(const db::Stmt& st, int col, const char* name) {
  column_type(st, col, name, {SQLITE_INTEGER, SQLITE_FLOAT});
  return st.real(col);
}

std::string req_text(const db::Stmt& st, int col, const char* name) {
  column_type(st, col, name, {SQLITE_TEXT});
  return st.text(col);
}

std::optional<std::string> opt_text(const db::Stmt& st, int col, const char* name) {
  if (column_type(st, col, name, {SQLITE_NULL, SQLITE_TEXT}) == SQLITE_NULL) return std::nullopt;
  return st.text(col);
}

bool flag(const db::Stmt& st, int col, const char* name) { return req_int(st, col, name) == 1; }

}  // namespace

// Every column of the base query, in the order the fields are read.
#define PRODUCT_COLUMNS(X)                                                                                   \
  X(id) X(name) X(manufacturer) X(category) X(barcode) X(sku) X(base_unit) X(default_unit) X(min_stock)     \
  X(reorder_level) X(supplier_id) X(supplier_name) X(rack) X(max_discount_pct) X(track_expiry) X(active)    \
  X(generic) X(strength) X(dosage_form) X(rx_required) X(controlled) X(allergy_class) X(cold_chain)         \
  X(sold_by_weight) X(variant_of) X(attributes) X(track_serial) X(warranty_months) X(sellable)              \
  X(expired_qty) X(next_exp) X(batch_count) X(avg_cost) X(sold30)

namespace {

// The positions of the base query's columns in one statement.
struct ProductColumns {
  explicit ProductColumns(const db::Stmt& st) {
    Columns c(st);
#define FIND(f) f = c(#f);
    PRODUCT_COLUMNS(FIND)
#undef FIND
  }
#define DECLARE(f) int f;
  PRODUCT_COLUMNS(DECLARE)
#undef DECLARE
};

Product read_product(const db::Stmt& st, const ProductColumns& c) {
  Product p;
#define TEXT(f) p.f = req_text(st, c.f, #f)
#define OTEXT(f) p.f = opt_text(st, c.f, #f)
#define INT(f) p.f = req_int(st, c.f, #f)
#define FLAG(f) p.f = flag(st, c.f, #f)
  TEXT(id);
  TEXT(name);
  OTEXT(manufacturer);
  OTEXT(category);
  OTEXT(barcode);
  OTEXT(sku);
  TEXT(base_unit);
  OTEXT(default_unit);
  INT(min_stock);
  INT(reorder_level);
  OTEXT(supplier_id);
  OTEXT(supplier_name);
  OTEXT(rack);
  p.max_discount_pct = req_real(st, c.max_discount_pct, "max_discount_pct");
  FLAG(track_expiry);
  FLAG(active);
  OTEXT(generic);
  OTEXT(strength);
  OTEXT(dosage_form);
  FLAG(rx_required);
  OTEXT(controlled);
  OTEXT(allergy_class);
  FLAG(cold_chain);
  FLAG(sold_by_weight);
  OTEXT(variant_of);
  p.attributes = parse_attributes_json(opt_text(st, c.attributes, "attributes"));
  FLAG(track_serial);
  INT(warranty_months);
  INT(sellable);
  INT(expired_qty);
  OTEXT(next_exp);
  INT(batch_count);
  p.avg_cost = st.is_null(c.avg_cost) ? 0.0 : req_real(st, c.avg_cost, "avg_cost");
  INT(sold30);
#undef TEXT
#undef OTEXT
#undef INT
#undef FLAG
  return p;
}

}  // namespace

#undef PRODUCT_COLUMNS

Product product_from_row(const db::Stmt& st) { return read_product(st, ProductColumns(st)); }

std::vector<ProductUnit> list_product_units(db::Db& db, const std::string& product_id) {
  auto& st = db.cached(
      "SELECT id, name, factor, price, wholesale_price, barcode FROM product_units WHERE product_id = ?1 "
      "ORDER BY factor, sort");
  st.bind_all(product_id);
  std::vector<ProductUnit> out;
  while (st.step()) {
    ProductUnit u;
    u.id = st.text(0);
    u.name = st.text(1);
    u.factor = req_int(st, 2, "factor");
    u.price = req_int(st, 3, "price");
    u.wholesale_price = req_int(st, 4, "wholesale_price");
    u.barcode = opt_text(st, 5, "barcode");
    out.push_back(std::move(u));
  }
  return out;
}

std::vector<ProductBatch> list_product_batches(db::Db& db, const std::string& product_id, bool all_batches) {
  auto& st = all_batches
                 ? db.cached("SELECT id, batch_no, mfg_date, exp_date, qty_on_hand, cost_per_base FROM batches "
                             "WHERE product_id = ?1 ORDER BY exp_date IS NULL, exp_date, created_at")
                 : db.cached("SELECT id, batch_no, mfg_date, exp_date, qty_on_hand, cost_per_base FROM batches "
                             "WHERE product_id = ?1 AND qty_on_hand > 0 ORDER BY exp_date IS NULL, exp_date, "
                             "created_at");
  st.bind_all(product_id);
  std::vector<ProductBatch> out;
  while (st.step()) {
    ProductBatch b;
    b.id = st.text(0);
    b.batch_no = st.text(1);
    b.mfg_date = opt_text(st, 2, "mfg_date");
    b.exp_date = opt_text(st, 3, "exp_date");
    b.qty = req_int(st, 4, "qty_on_hand");
    b.cost_per_base = req_real(st, 5, "cost_per_base");
    out.push_back(std::move(b));
  }
  return out;
}

namespace {

// Binds ?1 today, ?2 thirty days ago and the caller's parameters, and maps every row.
std::vector<Product> run_product_query(db::Db& db, db::Stmt& st, const std::vector<std::string>& params,
                                       bool with_batches) {
  std::vector<std::string> all;
  all.reserve(params.size() + 2);
  all.push_back(today_local());
  all.push_back(date_days_ago(30));
  all.insert(all.end(), params.begin(), params.end());
  if (sqlite3_bind_parameter_count(st.raw()) != static_cast<int>(all.size()))
    throw AppError::db("invalid parameter count: expected " + std::to_string(sqlite3_bind_parameter_count(st.raw())) +
                       ", got " + std::to_string(all.size()));
  for (size_t i = 0; i < all.size(); ++i) st.bind(static_cast<int>(i + 1), all[i]);
  std::vector<Product> out;
  std::optional<ProductColumns> columns;  // found at the first row
  while (st.step()) {
    if (!columns) columns.emplace(st);
    out.push_back(read_product(st, *columns));
  }
  st.reset();
  for (auto& p : out) {
    p.units = list_product_units(db, p.id);
    if (with_batches) p.batches = list_product_batches(db, p.id, false);
  }
  return out;
}

std::string product_query_text(const std::string& condition, const std::string& order, int64_t limit, int64_t offset) {
  std::string sql = "SELECT * FROM (";
  sql += kBaseProductQuery;
  sql += ") x WHERE " + condition + " ORDER BY " + order + " LIMIT " + std::to_string(limit) + " OFFSET " +
         std::to_string(offset);
  return sql;
}

// "id IN (?3, ?4, …)" for n ids.
std::string id_list_condition(size_t n) {
  std::string cond = "id IN (";
  for (size_t i = 0; i < n; ++i) cond += (i ? ", ?" : "?") + std::to_string(i + 3);
  cond += ")";
  return cond;
}

}  // namespace

std::vector<Product> load_product_summaries(db::Db& db, const std::string& condition,
                                            const std::vector<std::string>& params, const std::string& order,
                                            int64_t limit, int64_t offset, bool with_batches) {
  auto st = db.prepare(product_query_text(condition, order, limit, offset));
  return run_product_query(db, st, params, with_batches);
}

std::vector<Product> load_products_by_ids(db::Db& db, const std::vector<std::string>& ids, bool with_batches) {
  if (ids.empty()) return {};
  constexpr size_t kPrepared = 50;
  // The statement texts for 1 to 50 ids live as long as the program, so the
  // connection keeps each one prepared (keyed by the text's address).
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    for (size_t n = 1; n <= kPrepared; ++n)
      t.push_back(product_query_text(id_list_condition(n), "name", static_cast<int64_t>(n), 0));
    return t;
  }();
  if (ids.size() <= kPrepared) return run_product_query(db, db.cached(texts[ids.size() - 1].c_str()), ids, with_batches);
  return load_product_summaries(db, id_list_condition(ids.size()), ids, "name", static_cast<int64_t>(ids.size()), 0,
                                with_batches);
}

Product load_product(db::Db& db, const std::string& id) {
  static const std::string text = product_query_text("id = ?3", "name", 1, 0);
  auto rows = run_product_query(db, db.cached(text.c_str()), {id}, true);
  if (rows.empty()) fail_invalid("This product no longer exists.");
  return std::move(rows.front());
}

bool can_see_costs(const Session& s) { return can(s, Perm::view_profit) || can(s, Perm::receive_purchases); }

void mask_product_costs(Product& p, const Session& s) {
  if (can_see_costs(s)) return;
  p.avg_cost = 0;
  for (auto& b : p.batches) b.cost_per_base = 0;
}

void mask_product_costs(std::vector<Product>& products, const Session& s) {
  if (can_see_costs(s)) return;
  for (auto& p : products) mask_product_costs(p, s);
}

Json batch_json(const ProductBatch& b) {
  Json j = Json::object();
  j["id"] = b.id;
  j["batchNo"] = b.batch_no;
  j["mfgDate"] = json_or_null(b.mfg_date);
  j["expDate"] = json_or_null(b.exp_date);
  j["qty"] = b.qty;
  j["costPerBase"] = std::isfinite(b.cost_per_base) ? Json(b.cost_per_base) : Json();
  return j;
}


Json product_json(const Product& p) {
  Json j = Json::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["manufacturer"] = json_or_null(p.manufacturer);
  j["category"] = json_or_null(p.category);
  j["barcode"] = json_or_null(p.barcode);
  j["sku"] = json_or_null(p.sku);
  j["baseUnit"] = p.base_unit;
  j["defaultUnit"] = json_or_null(p.default_unit);
  j["minStock"] = p.min_stock;
  j["reorderLevel"] = p.reorder_level;
  j["supplierId"] = json_or_null(p.supplier_id);
  j["supplierName"] = json_or_null(p.supplier_name);
  j["rack"] = json_or_null(p.rack);
  j["maxDiscountPct"] = p.max_discount_pct;
  j["trackExpiry"] = p.track_expiry;
  j["active"] = p.active;
  j["generic"] = json_or_null(p.generic);
  j["strength"] = json_or_null(p.strength);
  j["dosageForm"] = json_or_null(p.dosage_form);
  j["rxRequired"] = p.rx_required;
  j["controlled"] = json_or_null(p.controlled);
  j["allergyClass"] = json_or_null(p.allergy_class);
  j["coldChain"] = p.cold_chain;
  j["soldByWeight"] = p.sold_by_weight;
  j["variantOf"] = json_or_null(p.variant_of);
  write_attributes_entry(j, p.attributes);
  j["trackSerial"] = p.track_serial;
  j["warrantyMonths"] = p.warranty_months;
  j["sellable"] = p.sellable;
  j["expiredQty"] = p.expired_qty;
  j["nextExp"] = json_or_null(p.next_exp);
  j["batchCount"] = p.batch_count;
  j["avgCost"] = std::isfinite(p.avg_cost) ? Json(p.avg_cost) : Json();
  j["sold30"] = p.sold30;
  Json units = Json::array();
  for (const auto& u : p.units) {
    Json uj = Json::object();
    uj["id"] = u.id;
    uj["name"] = u.name;
    uj["factor"] = u.factor;
    uj["price"] = u.price;
    uj["wholesalePrice"] = u.wholesale_price;
    uj["barcode"] = json_or_null(u.barcode);
    units.push_back(std::move(uj));
  }
  j["units"] = std::move(units);
  Json batches = Json::array();
  for (const auto& b : p.batches) batches.push_back(batch_json(b));
  j["batches"] = std::move(batches);
  return j;
}

Json products_json(const std::vector<Product>& ps) {
  Json a = Json::array();
  for (const auto& p : ps) a.push_back(product_json(p));
  return a;
}

}  // namespace tillane
