#include "svc/import/product_import.h"

#include <cmath>

#include "base/limits.h"
#include "base/money.h"
#include "base/text.h"
#include "db/clock.h"
#include "db/settings.h"
#include "svc/import/cell_parsers.h"
#include "svc/products/ledger.h"
#include "svc/products/save.h"
#include "svc/setup/permissions.h"

namespace tillane {

namespace {

class ProductImporter final : public RowImporter {
 public:
  ProductImporter(db::Db& db, const Session& s, std::string device_id, ColumnMapping m, bool update_prices)
      : session_(s), device_id_(std::move(device_id)), map_(std::move(m)), update_prices_(update_prices) {
    require_perm(session_, Perm::edit_products, "import products");
    if (!map_.contains("name")) fail_invalid("Choose the column that holds the product name.");
    pharmacy_ = get_setting_or(db, "business.vertical", "pharmacy") == "pharmacy";
  }

  void row(db::Db& db, const ImportRow& row, size_t index, ImportResult& out) override {
    auto cell = [&](std::string_view key) { return mapped_cell(map_, row, key); };
    std::string name = cell("name");
    if (name.empty()) {
      ++out.skipped;
      return;
    }
    auto row_error = [&](std::string message) {
      out.errors.push_back({static_cast<int64_t>(index) + 1, name, std::move(message)});
    };
    std::string strength = cell("strength"), barcode = cell("barcode");
    std::optional<std::string> existing;
    if (!barcode.empty()) {
      // The barcode index holds only non-empty barcodes: the second test lets the query use it.
      auto& st = db.cached("SELECT id FROM products WHERE barcode = ?1 AND barcode <> ''");
      st.bind_all(barcode);
      if (st.step()) existing = st.text(0);
      st.reset();
    }
    if (!existing) {
      // NOCASE folds ASCII letters only, as lower() does, and can use the name index.
      auto& st = db.cached(R"(SELECT p.id FROM products p LEFT JOIN pharma_products ph ON ph.product_id = p.id
        WHERE p.active = 1 AND p.name = ?1 COLLATE NOCASE AND lower(COALESCE(ph.strength, '')) = lower(?2) LIMIT 1)");
      st.bind_all(name, strength);
      if (st.step()) existing = st.text(0);
      st.reset();
    }

    auto pack = parse_quantity_cell(cell("pack_size"));
    int64_t pack_size = pack ? round_half_away(*pack) : 0;
    bool has_pack = pack && pack_size >= 2;
    int64_t factor = has_pack ? pack_size : 1;
    std::string base_name = cell("base_unit");
    if (base_name.empty()) base_name = pharmacy_ ? "Tablet" : "Piece";
    std::string pack_name = cell("pack_unit");
    if (pack_name.empty()) pack_name = pharmacy_ ? "Pack" : "Box";
    auto price = parse_number_cell(cell("price"));
    if (!price) return row_error("No sale price.");

    std::vector<UnitInput> units;
    {
      UnitInput base;
      base.name = base_name;
      base.factor = 1;
      base.price = has_pack ? round_half_away(static_cast<double>(*price) / static_cast<double>(pack_size)) : *price;
      units.push_back(base);
    }
    if (has_pack) {
      UnitInput p;
      p.name = pack_name;
      p.factor = pack_size;
      p.price = *price;
      units.push_back(p);
    }

    if (existing) {
      if (!update_prices_) {
        ++out.skipped;
        return;
      }
      try {
        update_prices(db, *existing, units);
        ++out.updated;
      } catch (const AppError& e) {
        if (e.kind() != AppError::Kind::Invalid) throw;
        row_error(e.message());
      }
      return;
    }

    auto per_factor = [&](std::string_view key) {
      auto q = parse_quantity_cell(cell(key));
      return round_half_away(q.value_or(0) * static_cast<double>(factor));
    };
    int64_t stock = per_factor("stock");
    std::string expiry_text = cell("expiry");
    ExpiryCell expiry = parse_expiry_cell(expiry_text);
    if (expiry.unreadable)
      return row_error("Couldn't read the expiry \xE2\x80\x9C" + expiry_text +
                       "\xE2\x80\x9D. Use a date like 30/06/2027 or 06/2027.");

    ProductInput in;
    if (stock > 0) {
      if (pharmacy_ && !expiry.date)
        return row_error("Has stock but no expiry date. Add the expiry, or leave the stock empty and receive it later.");
      OpeningBatch b;
      b.qty = stock;
      b.batch_no = cell("batch");
      if (b.batch_no.empty()) b.batch_no = pharmacy_ || expiry.date ? "OPENING" : "STOCK";
      b.exp_date = expiry.date;
      auto cost = parse_number_cell(cell("cost"));
      b.cost_per_base = cost ? static_cast<double>(*cost) / static_cast<double>(factor) : 0.0;
      in.opening_batches.push_back(b);
    }
    in.name = name;
    auto opt = [&](std::string_view key) -> std::optional<std::string> {
      std::string v = cell(key);
      if (v.empty()) return std::nullopt;
      return v;
    };
    in.manufacturer = opt("manufacturer");
    in.category = opt("category");
    in.barcode = opt("barcode");
    in.rack = opt("rack");
    in.default_unit = has_pack ? pack_name : base_name;
    in.min_stock = per_factor("min_stock");
    in.track_expiry = pharmacy_ || expiry.date.has_value();
    in.units = std::move(units);
    if (pharmacy_) {
      PharmaInput ph;
      ph.generic = opt("generic");
      ph.strength = opt("strength");
      ph.dosage_form = opt("form");
      ph.rx_required = parse_flag_cell(cell("rx"));
      in.pharma = ph;
    }
    try {
      save_product(db, session_, device_id_, in);
      ++out.created;
    } catch (const AppError& e) {
      if (e.kind() != AppError::Kind::Invalid) throw;
      row_error(e.message());
    }
  }

  void finish(db::Db& db, const ImportResult& r) override {
    write_audit(db, session_, device_id_, "import", "product", "",
                "Imported products: " + std::to_string(r.created) + " added, " + std::to_string(r.updated) +
                    " prices updated, " + std::to_string(r.skipped) + " skipped, " + std::to_string(r.errors.size()) +
                    " with problems");
  }

 private:
  // The same price checks as a save, every unit known to the product, then
  // the new prices with a price-change audit entry per changed unit.
  void update_prices(db::Db& db, const std::string& id, const std::vector<UnitInput>& units) {
    for (const auto& u : units) {
      if (u.price < 0) fail_invalid("Prices can't be negative.");
      if (u.price > kMaxMoney) fail_invalid("Prices can't be more than Rs " + grouped(kMaxMoney / 100) + ".");
    }
    db::Tx tx(db);
    std::string product = db.opt_text("SELECT name FROM products WHERE id = ?1", id).value_or("");
    struct Change {
      std::string unit;
      int64_t old_price, new_price;
    };
    std::vector<Change> changes;
    for (const auto& u : units) {
      auto& st = db.cached("SELECT name, price FROM product_units WHERE product_id = ?1 AND lower(name) = lower(?2)");
      st.bind_all(id, u.name);
      if (!st.step()) {
        st.reset();
        fail_invalid(product + " has no unit named " + u.name + ", so its prices were not changed.");
      }
      changes.push_back({st.text(0), st.i64(1), u.price});
      st.reset();
    }
    for (const auto& c : changes)
      db.run("UPDATE product_units SET price = ?1 WHERE product_id = ?2 AND lower(name) = lower(?3)", c.new_price, id,
             c.unit);
    db.run("UPDATE products SET updated_at = ?1 WHERE id = ?2", now_rfc3339(), id);
    for (const auto& c : changes)
      if (c.old_price != c.new_price)
        write_audit(db, session_, device_id_, "price_change", "product", id,
                    "Changed sale price · " + product + " " + c.unit + " · Rs " + fmt_rupees(c.old_price) +
                        " → Rs " + fmt_rupees(c.new_price));
    tx.commit();
  }

  Session session_;
  std::string device_id_;
  ColumnMapping map_;
  bool update_prices_;
  bool pharmacy_ = true;
};

}  // namespace

std::unique_ptr<RowImporter> product_importer(db::Db& db, const Session& session, const std::string& device_id,
                                              const ColumnMapping& mapping, bool update_prices) {
  return std::make_unique<ProductImporter>(db, session, device_id, mapping, update_prices);
}

ImportResult import_products(db::Db& db, const Session& session, const std::string& device_id,
                             const ImportTable& table, const ColumnMapping& mapping, bool update_prices) {
  auto imp = product_importer(db, session, device_id, mapping, update_prices);
  ImportResult out;
  for (size_t i = 1; i < table.size(); ++i) imp->row(db, table[i], i, out);
  imp->finish(db, out);
  return out;
}

}  // namespace tillane
