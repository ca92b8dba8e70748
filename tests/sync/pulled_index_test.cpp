// The catalogue index of a till that syncs: pulled pages hand the products
// they touched (with their rows) to the index, which takes them in without a
// rebuild and answers exactly as an index built afresh from the file does,
// through pages that add, edit, deactivate and delete products and change
// their units, batches, stock and pharmacy rows, interleaved with this
// computer's own writes and searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "db/connection.h"
#include "db/settings.h"
#include "svc/products/inventory.h"
#include "svc/products/search_index.h"
#include "sync/computer.h"
#include "sync/sync_pass.h"
#include "sync/wire.h"

namespace tillane::sync {
namespace {

using testing::SyncComputer;

Json product(const std::string& id, const std::string& name) {
  return Json{{"id", id}, {"name", name}, {"base_unit", "Tablet"}, {"min_stock", 0}, {"active", 1},
              {"created_at", "2026-01-01T00:00:00.000Z"}, {"updated_at", "2026-01-01T00:00:00.000Z"}};
}

Json batch(const std::string& id, const std::string& product_id, int64_t qty, const Json& exp) {
  return Json{{"id", id}, {"product_id", product_id}, {"batch_no", "L-" + id}, {"exp_date", exp},
              {"cost_per_base", 2.5}, {"qty_on_hand", qty}, {"created_at", "2026-01-01T00:00:00.000Z"},
              {"updated_at", "2026-01-01T00:00:00.000Z"}};
}

Json movement(const std::string& id, const std::string& product_id, const std::string& batch_id, int64_t qty) {
  return Json{{"id", id}, {"product_id", product_id}, {"batch_id", batch_id}, {"qty", qty}, {"kind", "sale"},
              {"ref_type", "sale"}, {"ref_id", "s-" + id}, {"cost_per_base", 2.5}, {"note", nullptr},
              {"user_id", nullptr}, {"device_id", "other-till"}, {"created_at", "2026-01-02T10:00:00.000Z"}};
}

struct Row {
  std::string tbl;
  Json row;        // null for a delete
  std::string key;  // for a delete
};

void pull(SyncComputer& a, const std::vector<Row>& rows) {
  Json changes = Json::array();
  for (const auto& r : rows) {
    if (r.row.is_null())
      changes.push_back(Json{{"tbl", r.tbl}, {"op", "delete"}, {"key", r.key}});
    else
      changes.push_back(Json{{"tbl", r.tbl}, {"op", "upsert"}, {"key", nullptr}, {"row", r.row}});
  }
  Pulled page = read_pulled(Json{{"changes", changes}, {"x", "x1"}, {"r", 1}, {"more", false}});
  ASSERT_EQ(apply_page(a.sync, page), 0);
}

// The texts and tabs the comparison asks both indexes.
const char* const kTexts[] = {"a", "am", "amox", "ox", "pan", "brufen", "zy", "Tab", "code-", "code-7",
                              "pk-2", "pk-16", "pk-105", "890", "mg", "\"Red\"", "red", "zz", "_o", "%"};
const char* const kTabs[] = {"all", "low", "out", "expiring", "rx", "controlled"};

// The incremental index of `main` answers as one built afresh on another connection.
void expect_as_fresh(SyncComputer& a) {
  db::Db fresh = db::Db::open(a.db_path);
  db::configure_main_connection(fresh);
  const std::string cutoff = expiring_cutoff();
  for (const char* q : kTexts) {
    auto mine = catalogue_search(a.main, q, 50);
    auto built = catalogue_search(fresh, q, 50);
    ASSERT_TRUE(mine && built);
    EXPECT_EQ(*mine, *built) << "search " << q;
  }
  for (const char* tab : kTabs)
    for (const char* q : {"", "a", "code-"}) {
      auto mine = catalogue_list(a.main, q, tab, std::nullopt, 500, 0, cutoff);
      auto built = catalogue_list(fresh, q, tab, std::nullopt, 500, 0, cutoff);
      ASSERT_TRUE(mine && built);
      EXPECT_EQ(mine->ids, built->ids) << "list " << tab << " q=" << q;
      EXPECT_EQ(mine->counts.all, built->counts.all);
      EXPECT_EQ(mine->counts.low, built->counts.low);
      EXPECT_EQ(mine->counts.out, built->counts.out);
      EXPECT_EQ(mine->counts.expiring, built->counts.expiring);
      EXPECT_EQ(mine->counts.rx, built->counts.rx);
      EXPECT_EQ(mine->counts.controlled, built->counts.controlled);
      EXPECT_NEAR(mine->counts.stock_value, built->counts.stock_value, 1e-6);
    }
  auto weighed = catalogue_weighed_product(a.main, "20777", "777");
  auto weighed_fresh = catalogue_weighed_product(fresh, "20777", "777");
  ASSERT_TRUE(weighed && weighed_fresh);
  EXPECT_EQ(*weighed, *weighed_fresh);
}

TEST(PulledIndex, PulledPagesAndLocalWritesKeepTheIndexAsAFreshBuild) {
  SyncComputer a;
  // A catalogue of 60 products, a unit each, stock on most.
  const char* names[] = {"Amoxil", "Amoxan", "Panadol", "Brufen", "Zyrtec", "Oxacin"};
  for (int i = 0; i < 60; ++i) {
    std::string id = "p" + std::to_string(100 + i);
    a.main.run("INSERT INTO products (id, name, barcode, sku, min_stock, attributes, created_at, updated_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'x', 'x')",
               id, std::string(names[i % 6]) + " " + std::to_string(i),
               i % 3 == 0 ? std::optional<std::string>("890" + std::to_string(i)) : std::nullopt, "code-" + std::to_string(i),
               int64_t{i % 4 * 5}, i % 5 == 0 ? std::optional<std::string>(R"({"Colour":"Red"})") : std::nullopt);
    a.main.run("INSERT INTO product_units (id, product_id, name, factor, price, barcode) VALUES (?1, ?2, 'Tab', 1, 10, ?3)",
               "u" + id, id, i % 4 == 0 ? std::optional<std::string>("pk-" + std::to_string(i)) : std::nullopt);
    if (i % 3 != 2)
      a.main.run("INSERT INTO batches (id, product_id, batch_no, exp_date, cost_per_base, qty_on_hand, created_at, "
                 "updated_at) VALUES (?1, ?2, 'B', ?3, 1.5, ?4, 'x', 'x')",
                 "b" + id, id, i % 2 ? std::optional<std::string>("2099-01-01") : std::nullopt, int64_t{i % 7});
    if (i % 2 == 0)
      a.main.run("INSERT INTO pharma_products (product_id, generic, strength, rx_required) VALUES (?1, ?2, '500mg', ?3)",
                 id, i % 4 ? "amoxicillin" : "ibuprofen", int64_t{i % 8 == 0});
  }
  a.main.exec("DELETE FROM sync_changes");  // nothing local waits, so the pages write every row
  expect_as_fresh(a);
  const int64_t builds = catalogue_rebuild_count();
  int64_t fresh_builds = 0;  // each comparison builds one index afresh

  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"a page renames one product, edits another in place and adds a third",
       [&] {
         pull(a, {{"products", product("p100", "Zyloprim 100"), ""},
                  {"products", Json{{"id", "p101"}, {"min_stock", 50}}, ""},
                  {"products", product("p-new", "Amoxicillin pulled"), ""},
                  {"product_units", Json{{"id", "u-new"}, {"product_id", "p-new"}, {"name", "Box"}, {"factor", 10},
                                         {"price", 90}, {"barcode", "pulled-code"}},
                   ""}});
       }},
      {"a search between pages", [&] { ASSERT_TRUE(catalogue_search(a.main, "zyloprim", 10)); }},
      {"a page deactivates one product and deletes another",
       [&] {
         pull(a, {{"products", Json{{"id", "p102"}, {"active", 0}}, ""}, {"products", nullptr, "p116"}});
       }},
      {"a page moves a unit barcode and gives a product new and expiring batches",
       [&] {
         pull(a, {{"product_units", Json{{"id", "up104"}, {"product_id", "p104"}, {"name", "Tab"}, {"factor", 1},
                                         {"price", 10}, {"barcode", "pk-moved"}},
                   ""},
                  {"batches", batch("b-new", "p105", 40, "2099-06-01"), ""},
                  {"batches", batch("b-old", "p106", 3, "2020-01-01"), ""},
                  {"batches", batch("b-soon", "p107", 2, today_local()), ""}});
       }},
      {"this computer edits a product and its stock",
       [&] {
         a.main.run("UPDATE products SET name = 'Amoxil local' WHERE id = 'p108'");
         a.main.run("UPDATE batches SET qty_on_hand = 0 WHERE product_id = 'p109'");
       }},
      {"a page sells from a batch and makes products prescription-only and controlled",
       [&] {
         pull(a, {{"stock_movements", movement("m1", "p105", "b-new", -15), ""},
                  {"pharma_products", Json{{"product_id", "p110"}, {"generic", "zopiclone"}, {"strength", "7.5mg"},
                                           {"rx_required", 1}, {"controlled_schedule", "IV"}},
                   ""},
                  {"pharma_products", Json{{"product_id", "p111"}, {"generic", "ibuprofen"}, {"rx_required", 1}}, ""}});
       }},
      {"a page of many products renamed and edited, with one sold by weight",
       [&] {
         std::vector<Row> rows;
         for (int i = 20; i < 50; ++i) {
           std::string id = "p" + std::to_string(100 + i);
           if (i % 2)
             rows.push_back({"products", Json{{"id", id}, {"name", "Brufen pulled " + std::to_string(i)}}, ""});
           else
             rows.push_back({"products", Json{{"id", id}, {"min_stock", i}, {"attributes", R"({"Colour":"Red"})"}}, ""});
         }
         rows.push_back({"products", Json{{"id", "p150"}, {"sku", "777"}, {"sold_by_weight", 1}}, ""});
         pull(a, rows);
       }},
      {"this computer renames a product a page also edits",
       [&] {
         a.main.run("UPDATE products SET name = 'Panadol mine' WHERE id = 'p112'");
         pull(a, {{"products", Json{{"id", "p112"}, {"name", "Panadol theirs"}}, ""},
                  {"products", Json{{"id", "p113"}, {"name", "Panadol theirs too"}}, ""}});
       }},
      {"two pages before the next search: one sells from a batch, the next renames the product and adds a unit",
       [&] {
         pull(a, {{"stock_movements", movement("m2", "p105", "b-new", -5), ""}});
         pull(a, {{"products", Json{{"id", "p105"}, {"name", "Amoxan renamed"}}, ""},
                  {"product_units", Json{{"id", "u105-box"}, {"product_id", "p105"}, {"name", "Box"}, {"factor", 10},
                                         {"price", 90}, {"barcode", "pk-105"}},
                   ""}});
       }},
      {"a page brings back the deleted product with its unit",
       [&] {
         pull(a, {{"products", product("p116", "Oxacin back"), ""}});
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.run();
    if (::testing::Test::HasFatalFailure()) return;
    expect_as_fresh(a);
    ++fresh_builds;
    EXPECT_EQ(catalogue_rebuild_count(), builds + fresh_builds) << "only the fresh connections build";
  }
  // The local rename waited for upload, so the page left that row alone.
  EXPECT_EQ(*a.main.opt_text("SELECT name FROM products WHERE id = 'p112'"), "Panadol mine");

  // Another program's write goes through the change triggers: a full rebuild.
  a.sync.run("UPDATE products SET name = 'Elsewhere' WHERE id = 'p114'");
  ASSERT_TRUE(catalogue_search(a.main, "elsewhere", 10));
  EXPECT_EQ(catalogue_rebuild_count(), builds + fresh_builds + 1);
  expect_as_fresh(a);
}

// Whether a search of this computer's index finds the product.
bool finds(SyncComputer& a, const std::string& q, const std::string& id) {
  auto ids = catalogue_search(a.main, q, 50);
  EXPECT_TRUE(ids) << q;
  return ids && std::find(ids->begin(), ids->end(), id) != ids->end();
}

// A product renamed by a page is found by its new name and no longer by its
// old one, through pages, this computer's own writes on the searching
// connection, a rolled-back write, and two pages renaming one product before
// a search.
TEST(PulledIndex, ARenamedProductIsFoundByItsNewNameOnly) {
  SyncComputer a;
  // 30 products under three names, so that a rename moves among equal names.
  for (int i = 0; i < 30; ++i) {
    std::string id = "p" + std::to_string(100 + i);
    a.main.run("INSERT INTO products (id, name, created_at, updated_at) VALUES (?1, ?2, 'x', 'x')", id,
               std::string(i % 3 == 0 ? "Quinine" : i % 3 == 1 ? "Quinine Forte" : "Ranitidine"));
    a.main.run("INSERT INTO product_units (id, product_id, name, factor, price) VALUES (?1, ?2, 'Tab', 1, 10)", "u" + id, id);
    a.main.run("INSERT INTO batches (id, product_id, batch_no, cost_per_base, qty_on_hand, created_at, updated_at) "
               "VALUES (?1, ?2, 'B', 1.5, 20, 'x', 'x')",
               "b" + id, id);
  }
  a.main.exec("DELETE FROM sync_changes");  // nothing local waits, so the pages write every row
  ASSERT_TRUE(catalogue_search(a.main, "quinine", 10));
  int64_t builds = catalogue_rebuild_count();

  struct Step {
    const char* what;
    std::function<void()> run;
    std::vector<std::pair<const char*, const char*>> found, not_found;  // (search, product)
    // A rolled-back write leaves the index unsure whose the change queue's
    // last number is, so another connection's commit rebuilds it.
    bool may_rebuild = false;
  };
  const std::vector<Step> steps = {
      {"a page renames a product far from its place",
       [&] { pull(a, {{"products", Json{{"id", "p103"}, {"name", "Zolmitriptan"}}, ""}}); },
       {{"zolmitriptan", "p103"}, {"quinine", "p100"}},
       {{"quinine", "p103"}}},
      {"this computer renames a product beside its place, then a page renames the first again",
       [&] {
         a.main.run("UPDATE products SET name = 'Quinine Mite' WHERE id = 'p106'");
         ASSERT_TRUE(finds(a, "quinine mite", "p106"));
         pull(a, {{"products", Json{{"id", "p103"}, {"name", "Amlodipine"}}, ""}});
       },
       {{"amlodipine", "p103"}, {"quinine mite", "p106"}},
       {{"zolmitriptan", "p103"}, {"quinine forte", "p106"}}},
      {"two pages before a search: a rename, then another with a sale from its batch",
       [&] {
         pull(a, {{"products", Json{{"id", "p109"}, {"name", "Atenolol"}}, ""}});
         pull(a, {{"products", Json{{"id", "p109"}, {"name", "Bisoprolol"}}, ""},
                  {"stock_movements", movement("m1", "p109", "bp109", -4), ""}});
       },
       {{"bisoprolol", "p109"}},
       {{"atenolol", "p109"}, {"quinine", "p109"}}},
      {"a page renames a product this computer renamed and has not sent",
       [&] {
         a.main.run("UPDATE products SET name = 'Carvedilol' WHERE id = 'p112'");
         pull(a, {{"products", Json{{"id", "p112"}, {"name", "Digoxin"}}, ""}});
       },
       {{"carvedilol", "p112"}},
       {{"digoxin", "p112"}, {"quinine", "p112"}}},
      {"a rename on the searching connection rolls back, then a page renames the product",
       [&] {
         {
           db::Tx tx(a.main);
           a.main.run("UPDATE products SET name = 'Rolled back' WHERE id = 'p115'");
         }
         ASSERT_TRUE(finds(a, "quinine", "p115"));
         pull(a, {{"products", Json{{"id", "p115"}, {"name", "Enalapril"}}, ""}});
       },
       {{"enalapril", "p115"}},
       {{"rolled", "p115"}, {"quinine", "p115"}},
       true},
      {"a page gives a product its old name back and moves another into the order with attributes",
       [&] {
         pull(a, {{"products", Json{{"id", "p103"}, {"name", "Quinine"}}, ""},
                  {"products", Json{{"id", "p118"}, {"name", "Quinine"}, {"attributes", R"({"Colour":"Red"})"}}, ""}});
       },
       {{"quinine", "p103"}, {"quinine", "p118"}, {"\"red\"", "p118"}},
       {{"amlodipine", "p103"}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.run();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_FALSE(s.found.empty());
    for (const auto& [q, id] : s.found) EXPECT_TRUE(finds(a, q, id)) << q << " " << id;
    for (const auto& [q, id] : s.not_found) EXPECT_FALSE(finds(a, q, id)) << q << " " << id;
    if (!s.may_rebuild) {
      EXPECT_EQ(catalogue_rebuild_count(), builds) << "taken in without a rebuild";
    }
    expect_as_fresh(a);
    builds = catalogue_rebuild_count();
  }
}

// Random pages among many equal names: renames beside the old place and far
// from it, moves between the orders with and without attributes,
// deactivations, sales, products deleted and brought back, with this
// computer's renames and searches between them. The index keeps the name
// order and the answers of one built afresh.
TEST(PulledIndex, RandomRenamesKeepTheOrderOfAFreshBuild) {
  SyncComputer a;
  const std::vector<std::string> names = {"Amam", "Amam Cream", "Amox", "Bru", "Zy", "Amam 1"};
  const int n = 150;
  for (int i = 0; i < n; ++i) {
    std::string id = "p" + std::to_string(100 + i);
    a.main.run("INSERT INTO products (id, name, attributes, created_at, updated_at) VALUES (?1, ?2, ?3, 'x', 'x')", id,
               names[static_cast<size_t>(i) % names.size()],
               i % 4 == 0 ? std::optional<std::string>(R"({"Colour":"Red"})") : std::nullopt);
    a.main.run("INSERT INTO product_units (id, product_id, name, factor, price) VALUES (?1, ?2, 'Tab', 1, 10)", "u" + id, id);
    a.main.run("INSERT INTO batches (id, product_id, batch_no, cost_per_base, qty_on_hand, created_at, updated_at) "
               "VALUES (?1, ?2, 'B', 1.5, ?3, 'x', 'x')",
               "b" + id, id, int64_t{i % 3});
  }
  a.main.exec("DELETE FROM sync_changes");
  expect_as_fresh(a);
  const int64_t builds = catalogue_rebuild_count();
  int64_t fresh_builds = 0;  // each comparison builds one index afresh

  std::mt19937 rng(5);
  auto pick = [&](size_t k) { return static_cast<size_t>(rng() % k); };
  std::set<int> deleted, ever_deleted;
  int moves = 0;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Row> rows;
    std::set<int> picked;
    for (int j = 0; j < 14; ++j) {
      const int i = static_cast<int>(pick(n));
      if (!picked.insert(i).second) continue;
      const std::string id = "p" + std::to_string(100 + i);
      if (deleted.count(i)) {
        rows.push_back({"products", product(id, names[pick(names.size())]), ""});
        deleted.erase(i);
        continue;
      }
      switch (pick(7)) {
        case 0:  // beside its equals
          rows.push_back({"products", Json{{"id", id}, {"name", names[pick(names.size())] + " " + std::to_string(round)}}, ""});
          break;
        case 1:  // to another name many share
          rows.push_back({"products", Json{{"id", id}, {"name", names[pick(names.size())]}}, ""});
          break;
        case 2:  // far away
          rows.push_back({"products", Json{{"id", id}, {"name", (pick(2) ? "Aa " : "Zz ") + std::to_string(round)}}, ""});
          break;
        case 3:  // into or out of the order with attributes
          rows.push_back({"products",
                          Json{{"id", id},
                               {"attributes", pick(2) ? Json(R"({"Colour":"Red"})") : Json(nullptr)},
                               {"name", names[pick(names.size())]}},
                          ""});
          break;
        case 4:
          rows.push_back({"products", Json{{"id", id}, {"active", static_cast<int64_t>(pick(2))}}, ""});
          break;
        case 5:
          if (!ever_deleted.count(i))
            rows.push_back({"stock_movements", movement("m" + std::to_string(round) + "-" + id, id, "b" + id, 2), ""});
          break;
        default:
          rows.push_back({"products", nullptr, id});
          deleted.insert(i);
          ever_deleted.insert(i);
      }
      ++moves;
    }
    pull(a, rows);
    if (::testing::Test::HasFatalFailure()) return;
    if (round % 3 == 1) {
      // This computer renames a product between pages, and searches.
      const int i = static_cast<int>(pick(n));
      if (!deleted.count(i))
        a.main.run("UPDATE products SET name = ?1 WHERE id = ?2", names[pick(names.size())] + " mine",
                   "p" + std::to_string(100 + i));
      ASSERT_TRUE(catalogue_search(a.main, "amam", 10));
      continue;  // the next page comes before the comparison
    }
    expect_as_fresh(a);
    ++fresh_builds;
  }
  EXPECT_GT(moves, 150);
  EXPECT_EQ(catalogue_rebuild_count(), builds + fresh_builds) << "only the fresh connections build";
}

}  // namespace
}  // namespace tillane::sync
