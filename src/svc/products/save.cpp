#include "svc/products/save.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/session.h"
#include "base/dates.h"
#include "base/limits.h"
#include "db/clock.h"
#include "base/text.h"
#include "base/case_fold.h"
#include "svc/products/ledger.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

// Compact JSON object of the trimmed, non-blank entries in key order, or none.
std::optional<std::string> clean_attributes(const std::optional<std::map<std::string, std::string>>& in) {
  if (!in) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : *in) {  // byte order of the untrimmed keys: a later one wins
    std::string tk = trim(k), tv = trim(v);
    if (tk.empty() || tv.empty()) continue;
    out[tk] = tv;
  }
  if (out.empty()) return std::nullopt;
  Json j = Json::object();
  for (const auto& [k, v] : out) j[k] = v;
  try {
    return j.dump();
  } catch (const std::exception& e) {
    throw AppError::json(e.what());
  }
}

void check_product_input(const Session& session, const ProductInput& in, db::Db& db) {
  require_perm(session, Perm::edit_products, "add or edit products");
  if (trim(in.name).empty()) fail_invalid("Add the product name.");
  if (!text_within(in.name, kMaxNameLength)) fail_invalid(too_long("The product name", kMaxNameLength));
  for (const auto* field : {&in.manufacturer, &in.category, &in.barcode, &in.sku, &in.default_unit, &in.rack})
    if (!text_within(*field, kMaxNameLength)) fail_invalid(too_long("Each field of a product", kMaxNameLength));
  if (in.pharma)
    for (const auto* field : {&in.pharma->generic, &in.pharma->strength, &in.pharma->dosage_form,
                              &in.pharma->controlled_schedule, &in.pharma->allergy_class})
      if (!text_within(*field, kMaxNameLength)) fail_invalid(too_long("Each field of a product", kMaxNameLength));
  if (in.units.empty()) fail_invalid("Add at least one selling unit.");
  if (in.units.front().factor != 1) fail_invalid("The first unit must be the smallest unit (contains 1).");
  std::string base = trim(in.units.front().name);
  std::set<std::string> seen;
  for (const auto& u : in.units) {
    std::string name = trim(u.name);
    if (name.empty()) fail_invalid("Every unit needs a name, for example Tablet or Strip.");
    if (!text_within(name, kMaxNameLength) || !text_within(u.barcode, kMaxNameLength))
      fail_invalid(too_long("A unit's name or barcode", kMaxNameLength));
    if (!seen.insert(lower_unicode(name)).second) fail_invalid("The unit name " + name + " is used twice.");
    if (u.factor < 1) fail_invalid(name + " must contain at least 1 " + base + ".");
    if (u.price < 0 || u.wholesale_price < 0) fail_invalid("Prices can't be negative.");
    if (u.factor > kMaxQuantity)
      fail_invalid(name + " can't contain more than " + grouped(kMaxQuantity) + " " + base + ".");
    if (u.price > kMaxMoney || u.wholesale_price > kMaxMoney)
      fail_invalid("Prices can't be more than Rs " + grouped(kMaxMoney / 100) + ".");
  }
  if (in.min_stock > kMaxQuantity) fail_invalid("Minimum stock can't be more than " + grouped(kMaxQuantity) + ".");
  if (in.reorder_level > kMaxQuantity)
    fail_invalid("The reorder level can't be more than " + grouped(kMaxQuantity) + ".");
  if (in.max_discount_pct && !std::isfinite(*in.max_discount_pct))
    fail_invalid("The largest discount must be a number.");
  if (auto code = trim_opt(in.barcode)) {
    if (auto other = barcode_in_use(db, *code, in.id.value_or("")))
      fail_invalid("Barcode " + *code + " is already used by " + *other + ".");
  }
  for (const auto& b : in.opening_batches) {
    if (trim(b.batch_no).empty() || b.qty < 1)
      fail_invalid("Each opening batch needs a batch number and a quantity.");
    if (!text_within(b.batch_no, kMaxNameLength)) fail_invalid(too_long("A batch number", kMaxNameLength));
    if (b.qty > kMaxQuantity)
      fail_invalid("Batch " + b.batch_no + " can't have more than " + grouped(kMaxQuantity) + " in stock.");
    if (!cost_in_range(b.cost_per_base))
      fail_invalid("The cost of batch " + b.batch_no + " must be a number within Rs " +
                   grouped(static_cast<int64_t>(kMaxCost / 100)) + " a unit.");
    if (b.cost_per_base < 0) fail_invalid("The cost of batch " + b.batch_no + " can't be negative.");
    if (!b.exp_date) {
      if (in.track_expiry) fail_invalid("Batch " + b.batch_no + " needs an expiry date.");
      continue;
    }
    if (!is_date(*b.exp_date))
      fail_invalid("Expiry date for batch " + b.batch_no + " is not a valid date.");
    if (b.mfg_date && !(*b.mfg_date < *b.exp_date))
      fail_invalid("Batch " + b.batch_no + ": expiry must be after the manufacturing date.");
  }
  if (in.sold_by_weight &&
      std::none_of(in.units.begin(), in.units.end(), [](const UnitInput& u) { return u.factor == 1000; }))
    fail_invalid("Items sold by weight need a price per kg (a unit of 1000 g).");
}

}  // namespace

std::string make_product_code(const std::string& name, const std::string& id) {
  std::string head;
  for (char c : trim(name)) {
    if (head.size() == 4) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      head.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  }
  if (head.empty()) head = "ITEM";
  std::string tail = id.size() > 5 ? id.substr(id.size() - 5) : id;
  for (auto& c : tail)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return head + "-" + tail;
}

std::optional<std::string> barcode_in_use(db::Db& db, const std::string& barcode, const std::string& product_id) {
  auto& st = db.cached("SELECT name FROM products WHERE barcode = ?1 AND barcode <> '' AND id <> ?2");
  st.bind_all(barcode, product_id);
  std::optional<std::string> name;
  if (st.step()) name = st.text(0);
  st.reset();
  return name;
}

std::string save_product(db::Db& db, const Session& session, const std::string& device_id,
                         const ProductInput& in) {
  check_product_input(session, in, db);

  std::optional<std::string> attributes = clean_attributes(in.attributes);
  std::string base_unit = trim(in.units.front().name);
  std::string default_unit = base_unit;
  {
    std::optional<std::string> wanted = in.default_unit ? std::optional(trim(*in.default_unit)) : std::nullopt;
    bool matched = false;
    if (wanted)
      for (const auto& u : in.units)
        if (trim(u.name) == *wanted) matched = true;
    if (matched)
      default_unit = *wanted;
    else if (in.units.size() >= 2)
      default_unit = trim(in.units[1].name);
  }
  std::string name = trim(in.name);

  db::Tx tx(db);
  std::string now = now_rfc3339();
  bool is_new = !in.id.has_value();
  std::string id = is_new ? new_id() : *in.id;

  std::vector<std::pair<std::string, int64_t>> old_prices;
  if (!is_new) {
    auto& st = db.cached("SELECT name, price FROM product_units WHERE product_id = ?1");
    st.bind_all(id);
    while (st.step()) old_prices.emplace_back(st.text(0), st.i64(1));
  }

  std::optional<std::string> sku = trim_opt(in.sku);
  if (!sku) sku = make_product_code(name, id);

  int64_t min_stock = std::max<int64_t>(in.min_stock, 0);
  int64_t reorder = std::max<int64_t>(in.reorder_level, 0);
  int64_t warranty = std::clamp<int64_t>(in.warranty_months, 0, 120);
  double max_discount = in.max_discount_pct.value_or(100.0);

  {
    // Both statements take the same twenty values. Cached: the products
    // triggers make these costly to prepare, and an import saves thousands.
    auto& st = db.cached(
        is_new ? "INSERT INTO products (id, name, manufacturer, category, barcode, sku, base_unit, default_unit, "
                 "min_stock, reorder_level, supplier_id, rack, max_discount_pct, track_expiry, active, created_at, "
                 "updated_at, sold_by_weight, variant_of, attributes, track_serial, warranty_months) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 1, ?15, ?15, ?16, ?17, ?18, ?19, ?20)"
               : "UPDATE products SET name = ?2, manufacturer = ?3, category = ?4, barcode = ?5, sku = ?6, "
                 "base_unit = ?7, default_unit = ?8, min_stock = ?9, reorder_level = ?10, supplier_id = ?11, rack = ?12, "
                 "max_discount_pct = ?13, track_expiry = ?14, updated_at = ?15, sold_by_weight = ?16, variant_of = ?17, "
                 "attributes = ?18, track_serial = ?19, warranty_months = ?20 WHERE id = ?1");
    st.bind_all(id, name, trim_opt(in.manufacturer), trim_opt(in.category), trim_opt(in.barcode),
                *sku, base_unit, default_unit, min_stock, reorder, trim_opt(in.supplier_id),
                trim_opt(in.rack), max_discount, in.track_expiry, now, in.sold_by_weight,
                trim_opt(in.variant_of), attributes, in.track_serial, warranty);
    if (st.run() == 0 && !is_new) fail_invalid("This product no longer exists.");
  }

  {
    std::set<std::string> keep;
    for (const auto& u : in.units) keep.insert(trim(u.name));
    std::vector<std::string> drop;
    auto& st = db.cached("SELECT id, name FROM product_units WHERE product_id = ?1");
    st.bind_all(id);
    while (st.step())
      if (!keep.contains(st.text(1))) drop.push_back(st.text(0));
    for (const auto& uid : drop) {
      auto& del = db.cached("DELETE FROM product_units WHERE id = ?1");
      del.bind_all(uid);
      del.run();
    }
  }

  for (size_t i = 0; i < in.units.size(); ++i) {
    const auto& u = in.units[i];
    auto& st = db.cached(
        "INSERT INTO product_units (id, product_id, name, factor, price, wholesale_price, barcode, sort) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (product_id, name) DO UPDATE SET "
        "factor = excluded.factor, price = excluded.price, wholesale_price = excluded.wholesale_price, "
        "barcode = excluded.barcode, sort = excluded.sort");
    st.bind_all(new_id(), id, trim(u.name), u.factor, u.price, u.wholesale_price, trim_opt(u.barcode),
                static_cast<int64_t>(i));
    st.run();
  }

  if (in.pharma) {
    const auto& ph = *in.pharma;
    auto schedule = trim_opt(ph.controlled_schedule);
    auto& st = db.cached(
        "INSERT INTO pharma_products (product_id, generic, strength, dosage_form, rx_required, "
        "controlled_schedule, allergy_class, cold_chain) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT (product_id) DO UPDATE SET generic = excluded.generic, strength = excluded.strength, "
        "dosage_form = excluded.dosage_form, rx_required = excluded.rx_required, "
        "controlled_schedule = excluded.controlled_schedule, allergy_class = excluded.allergy_class, "
        "cold_chain = excluded.cold_chain");
    st.bind_all(id, trim_opt(ph.generic), trim_opt(ph.strength), trim_opt(ph.dosage_form),
                ph.rx_required || schedule.has_value(), schedule, trim_opt(ph.allergy_class), ph.cold_chain);
    st.run();
  }

  if (is_new) {
    for (const auto& b : in.opening_batches) {
      std::string batch_id =
          find_or_create_batch(db, id, trim(b.batch_no), b.mfg_date, b.exp_date, b.qty, b.cost_per_base);
      record_stock_movement(db, id, batch_id, b.qty, "opening", std::string("product"), id, b.cost_per_base,
                            std::string("Opening stock"), session.user_id, device_id);
    }
    if (in.opening_batches.empty() && !in.track_expiry)
      find_or_create_batch(db, id, "STOCK", std::nullopt, std::nullopt, 0, 0.0);
    write_audit(db, session, device_id, "product_create", "product", id, "Added product " + name);
  } else {
    for (const auto& u : in.units) {
      std::string uname = trim(u.name);
      for (const auto& [old_name, old_price] : old_prices)
        if (old_name == uname && old_price != u.price)
          write_audit(db, session, device_id, "price_change", "product", id,
                      "Changed sale price · " + name + " " + uname + " · Rs " + fmt_rupees(old_price) + " → Rs " +
                          fmt_rupees(u.price));
    }
    write_audit(db, session, device_id, "product_update", "product", id, "Edited product " + name);
  }
  tx.commit();
  return id;
}

void archive_product(db::Db& db, const Session& session, const std::string& device_id, const std::string& id) {
  db::Tx tx(db);
  auto name = db.opt_text("SELECT name FROM products WHERE id = ?1", id);
  if (!name) throw AppError::no_rows();
  db.run("UPDATE products SET active = 0, updated_at = ?2 WHERE id = ?1", id, now_rfc3339());
  write_audit(db, session, device_id, "product_archive", "product", id, "Removed " + *name + " from the product list");
  tx.commit();
}

}  // namespace tillane
