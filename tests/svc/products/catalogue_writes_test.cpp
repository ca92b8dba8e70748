// Every kind of catalogue write, interleaved with searches, lists and the
// product detail: after each one the catalogue index answers exactly as the
// plain SQL does, and the write shows (or, rolled back, does not).
#include <gtest/gtest.h>

#include <functional>

#include "db/migrations.h"
#include "support/fixture.h"
#include "svc/products/adjust.h"
#include "svc/products/catalogue_fixture.h"
#include "svc/products/inventory.h"
#include "svc/products/save.h"
#include "svc/products/search.h"
#include "svc/products/search_index.h"

namespace tillane::testing {
namespace {

Session owner() {
  Session s;
  s.user_id = "u-owner";
  s.name = "Sana";
  s.role_name = "Owner";
  return s;
}

ProductInput medicine(const std::string& name, int64_t strip_price) {
  ProductInput in;
  in.name = name;
  in.barcode = "8901";
  in.units.push_back(UnitInput{"", "Tablet", 1, 100, 0, std::nullopt});
  in.units.push_back(UnitInput{"", "Strip", 10, strip_price, 0, "S-AMX"});
  in.pharma = PharmaInput{"Amoxicillin", "250mg", "Capsule", true, std::nullopt, std::nullopt, false};
  in.opening_batches.push_back(OpeningBatch{"L1", std::nullopt, "2025-04-01", 40, 5.0});
  in.opening_batches.push_back(OpeningBatch{"L2", std::nullopt, "2027-01-01", 12, 6.0});
  return in;
}

ProductInput plain_item(const std::string& name) {
  ProductInput in;
  in.name = name;
  in.track_expiry = false;
  in.min_stock = 5;
  in.units.push_back(UnitInput{"", "Piece", 1, 250, 0, std::nullopt});
  return in;
}

struct World {
  db::Db& main;
  db::Db& worker;
  std::string amoxil, panadol, cefixime;
  std::string batch(db::Db& db, const std::string& product, const std::string& no) {
    return *db.opt_text("SELECT id FROM batches WHERE product_id = ?1 AND batch_no = ?2", product, no);
  }
  AdjustInput adjust(const std::string& no, int64_t qty) {
    return AdjustInput{amoxil, batch(main, amoxil, no), qty, "Count correction", std::nullopt};
  }
};

ProductInput edited(const World& w, const std::string& name, int64_t strip_price, const char* pack = "Strip") {
  ProductInput in = medicine(name, strip_price);
  in.id = w.amoxil;
  in.units[1].name = pack;
  return in;
}

const char* const kQueries[] = {"x", "amox", "AMOXIL", "forte", "pan", "a", "250", "8901", "S-AMX", "cef", "zz"};

// Every read path through the index against the same read through the plain SQL.
void expect_index_matches_sql(db::Db& db, const std::string& step) {
  SCOPED_TRACE(step);
  Session s = owner();
  for (const char* q : kQueries) {
    EXPECT_EQ(products_json(search_products(db, q, 10)), products_json(search_products_plain(db, q, 10))) << "q=" << q;
  }
  for (const char* tab : {"", "low", "out", "expiring", "rx"}) {
    for (const char* q : {"", "amox", "pan"}) {
      ListFilter f;
      f.tab = tab;
      if (*q) f.q = q;
      Json a = list_products(db, s, f), b = list_products_plain(db, s, f);
      EXPECT_EQ(a["rows"], b["rows"]) << "tab=" << tab << " q=" << q;
      EXPECT_EQ(a["counts"], b["counts"]) << "tab=" << tab << " q=" << q;
      EXPECT_EQ(a["total"], b["total"]);
      EXPECT_NEAR(a["stockValue"].get<double>(), b["stockValue"].get<double>(), 1e-6);
    }
  }
}

std::vector<std::string> names(const std::vector<Product>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.name);
  return out;
}

TEST(CatalogueWrites, EveryKindOfWriteIsSeenByTheNextSearchListAndDetail) {
  TempDir dir;
  set_clock_for_tests(catalogue_now());
  auto open = [&] {
    db::Db d = db::Db::open(dir.path() / "tillane.db");
    db::configure_main_connection(d);
    return d;
  };
  db::Db main = open();
  db::run_migrations(main);
  db::Db worker = open();
  World w{main, worker, {}, {}, {}};
  const Session s = owner();

  struct Step {
    const char* what;
    std::function<void(World&)> write;
    const char* q;                        // a search that shows the write
    std::vector<std::string> want_names;  // its answer, by name
  };
  const std::vector<Step> steps = {
      {"create with opening stock", [&](World& w) { w.amoxil = save_product(w.main, s, "d", medicine("Amoxil", 900)); },
       "amox", {"Amoxil"}},
      {"edit after a search", [&](World& w) { save_product(w.main, s, "d", edited(w, "Amoxil Forte", 950)); },
       "forte", {"Amoxil Forte"}},
      {"edit again, renaming a unit", [&](World& w) { save_product(w.main, s, "d", edited(w, "Amoxil DS", 990, "Pack")); },
       "S-AMX", {"Amoxil DS"}},
      {"create without stock", [&](World& w) { w.panadol = save_product(w.main, s, "d", plain_item("Panadol")); },
       "pan", {"Panadol"}},
      {"adjust stock away", [&](World& w) { adjust_stock(w.main, s, "d", w.adjust("L2", -12)); }, "amox", {"Amoxil DS"}},
      {"adjust stock back", [&](World& w) { adjust_stock(w.main, s, "d", w.adjust("L2", 7)); }, "amox", {"Amoxil DS"}},
      {"archive", [&](World& w) { archive_product(w.main, s, "d", w.panadol); }, "pan", {}},
      {"edit after archiving another", [&](World& w) { save_product(w.main, s, "d", edited(w, "Amoxil Kid", 990, "Pack")); },
       "kid", {"Amoxil Kid"}},
      {"edit from another connection",
       [&](World& w) { save_product(w.worker, s, "w", edited(w, "Amoxil Sync", 990, "Pack")); }, "sync", {"Amoxil Sync"}},
      {"stock from another connection",
       [&](World& w) {
         db::Tx tx(w.worker);
         std::string b = find_or_create_batch(w.worker, w.panadol, "W1", std::nullopt, std::nullopt, 3, 2.0);
         record_stock_movement(w.worker, w.panadol, b, 3, "purchase", std::nullopt, std::nullopt, 2.0, std::nullopt,
                               std::nullopt, "w");
         tx.commit();
       },
       "amox", {"Amoxil Sync"}},
      {"edit rolled back",
       [&](World& w) {
         db::Tx outer(w.main);
         save_product(w.main, s, "d", edited(w, "Amoxil Gone", 1, "Box"));
         adjust_stock(w.main, s, "d", w.adjust("L2", 100));
       },
       "gone", {}},
      {"nested write rolled back inside a committed one",
       [&](World& w) {
         db::Tx outer(w.main);
         w.cefixime = save_product(w.main, s, "d", plain_item("Cefixime"));
         {
           db::Tx inner(w.main);
           save_product(w.main, s, "d", edited(w, "Amoxil Lost", 1, "Box"));
         }
         outer.commit();
       },
       "cef", {"Cefixime"}},
      {"service failing inside a caller's transaction",
       [&](World& w) {
         db::Tx outer(w.main);
         ProductInput bad = edited(w, "Amoxil Bad", 1, "Box");
         bad.supplier_id = "no-such-supplier";
         EXPECT_THROW(save_product(w.main, s, "d", bad), AppError);
         adjust_stock(w.main, s, "d", w.adjust("L2", 1));
         outer.commit();
       },
       "amox", {"Amoxil Sync"}},
      {"muted write on this connection",
       [&](World& w) {
         w.main.exec("INSERT INTO sync_mute DEFAULT VALUES");
         w.main.run("UPDATE products SET name = 'Amoxil Muted' WHERE id = ?1", w.amoxil);
         w.main.exec("DELETE FROM sync_mute");
       },
       "muted", {"Amoxil Muted"}},
      {"unit row deleted alone",
       [&](World& w) { w.main.run("DELETE FROM product_units WHERE product_id = ?1 AND name = 'Pack'", w.amoxil); },
       "S-AMX", {}},
      {"edit after every other kind", [&](World& w) { save_product(w.main, s, "d", edited(w, "Amoxil Last", 990)); },
       "S-AMX", {"Amoxil Last"}},
  };

  expect_index_matches_sql(main, "empty shop");
  for (const auto& step : steps) {
    step.write(w);
    expect_index_matches_sql(main, step.what);
    EXPECT_EQ(names(search_products(main, step.q, 10)), step.want_names) << step.what;
    Product detail = load_product(main, w.amoxil);
    ASSERT_EQ(search_products(main, "amox", 10).size(), 1u) << step.what;
    EXPECT_EQ(products_json(search_products(main, "amox", 10))[0], product_json(detail)) << step.what;
  }
  set_clock_for_tests(std::nullopt);
}

}  // namespace
}  // namespace tillane::testing
