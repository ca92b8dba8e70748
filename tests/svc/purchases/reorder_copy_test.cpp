// The reorder list finds its low products in a copy the connection keeps:
// after every kind of write, interleaved, the list must be the one read from
// the tables through the product read model, in the order of the plain
// statement, and the copy is read in full only when it can't tell what
// changed.
#include <gtest/gtest.h>

#include <functional>

#include "db/clock.h"
#include "db/migrations.h"
#include "db/settings.h"
#include "svc/products/ledger.h"
#include "svc/products/pulled.h"
#include "svc/products/read_model.h"
#include "svc/purchases/reorder.h"
#include "svc/reports/report_fixture.h"
#include "support/upload.h"

namespace tillane::testing {
namespace {

// The list's products as the plain statement over the product query orders
// them, those without a selling unit left out.
std::vector<std::string> ids_by_statement(db::Db& db) {
  std::vector<std::string> ids;
  for (const auto& p : load_product_summaries(db,
                                              "active = 1 AND (sellable < min_stock OR sellable <= reorder_level) "
                                              "AND (min_stock > 0 OR reorder_level > 0)",
                                              {}, "supplier_name, name, id", 1000, 0, false))
    if (!p.units.empty()) ids.push_back(p.id);
  return ids;
}

// The list from the copy, after checking it against the tables; its rows.
Json expect_as_tables(db::Db& db, const std::string& step) {
  Json got = reorder_suggestions_json(reorder_suggestion_rows(db));
  EXPECT_EQ(got, reorder_suggestions_json(reorder_suggestion_rows_from_tables(db))) << step;
  std::vector<std::string> ids;
  for (const auto& r : got) ids.push_back(r["productId"]);
  EXPECT_EQ(ids, ids_by_statement(db)) << step;
  return got;
}

bool has(const Json& list, const std::string& id) {
  for (const auto& r : list)
    if (r["productId"] == id) return true;
  return false;
}

class ReorderCopy : public ::testing::Test, public ReportShop {
 protected:
  Json same(const std::string& step) {
    auto db = state.lock_db();
    return expect_as_tables(*db, step);
  }
  void edit(const std::string& id, const std::string& name, int64_t min, int64_t reorder,
            const std::optional<std::string>& supplier_id) {
    ok("save_product_cmd",
       {{"input",
         {{"id", id}, {"name", name}, {"minStock", min}, {"reorderLevel", reorder}, {"trackExpiry", true},
          {"supplierId", json_or_null(supplier_id)},
          {"units", Json::array({{{"name", "Tablet"}, {"factor", 1}, {"price", 100}}})}}}});
  }
};

TEST_F(ReorderCopy, EveryKindOfWriteShowsAtTheNextList) {
  std::string hilton = supplier("Hilton"), getz = supplier("Getz");
  std::string syrup = product("Cough syrup", 500, {{"minStock", 10}, {"trackExpiry", true}, {"supplierId", hilton}});
  std::string s1 = stock(syrup, "S1", 12, 40.0, "2025-03-20");
  std::string zinc = product("Zinc", 100, {{"reorderLevel", 5}, {"trackExpiry", true}});
  std::string ors = product("ORS", 100, {{"minStock", 3}, {"trackExpiry", true}, {"supplierId", getz}});
  std::string bandage = product("Bandage", 100, {{"minStock", 3}, {"trackExpiry", true}, {"supplierId", hilton}});
  stock(bandage, "B1", 1, 10.0);
  std::string drops = product("Eye drops", 100, {{"minStock", 2}, {"trackExpiry", true}});
  stock(drops, "D1", 5, 10.0, "2025-03-20");

  Json list = same("first list");
  EXPECT_FALSE(has(list, syrup));
  EXPECT_TRUE(has(list, zinc));
  int64_t reads = reorder_copy_reads();
  Json bill;
  std::string spare;
  struct Step {
    const char* name;
    std::function<void()> write;
    std::function<bool(const Json&)> shows;  // what the step changed
  };
  const std::vector<Step> steps = {
      {"a sale takes it below its minimum", [&] { bill = sell({{syrup, 4}}); },
       [&](const Json& l) { return has(l, syrup); }},
      {"a return brings it back above", [&] { give_back(bill, 0, 3); }, [&](const Json& l) { return !has(l, syrup); }},
      {"stock received", [&] { receive(hilton, "H-1", "2025-03-10", zinc, 20, 100, "2026-01-31"); },
       [&](const Json& l) { return !has(l, zinc); }},
      {"a product's level raised", [&] { edit(zinc, "Zinc", 0, 30, getz); },
       [&](const Json& l) { return has(l, zinc) && l[0]["productId"] == ors; }},
      {"a supplier renamed past the other", [&] { ok("save_supplier", {{"input", {{"id", getz}, {"name", "Zed"}}}}); },
       [&](const Json& l) { return l[0]["productId"] == bandage && l.back()["supplierName"] == "Zed"; }},
      {"a product archived", [&] { ok("archive_product", {{"id", ors}}); }, [&](const Json& l) { return !has(l, ors); }},
      {"an adjustment", [&] {
         ok("adjust_stock_cmd", {{"input", {{"productId", syrup}, {"batchId", s1}, {"qty", -5}, {"reason", "Damaged"}}}});
       },
       [&](const Json& l) { return has(l, syrup); }},
      {"a write rolled back",
       [&] {
         auto db = state.lock_db();
         db::Tx tx(*db);
         record_stock_movement(*db, bandage, *db->opt_text("SELECT id FROM batches WHERE product_id = ?1", bandage), 50,
                               "adjustment", std::nullopt, std::nullopt, 0.0, std::nullopt, std::nullopt, state.device_id);
       },
       [&](const Json& l) { return has(l, bandage); }},
      {"an empty batch added",
       [&] {
         spare = new_id();
         auto db = state.lock_db();
         db->run("INSERT INTO batches (id, product_id, batch_no, cost_per_base, qty_on_hand, created_at, updated_at) "
                 "VALUES (?1, ?2, 'B2', 10.0, 0, 'x', 'x')",
                 spare, bandage);
       },
       [&](const Json& l) { return has(l, bandage); }},
  };
  for (const auto& s : steps) {
    s.write();
    EXPECT_TRUE(s.shows(same(s.name))) << s.name;
  }
  // Only this connection wrote: each step was caught up from the change rows.
  EXPECT_EQ(reorder_copy_reads(), reads);

  // Another day takes an expired batch out of the sellable stock, no write needed.
  EXPECT_FALSE(has(same("the day before the drops expire"), drops));
  at(karachi(2025, 3, 21, 10));
  EXPECT_TRUE(has(same("the day the drops expired"), drops));

  // A deleted batch can't be matched to its row in the copy: everything is read again.
  {
    auto db = state.lock_db();
    db->run("DELETE FROM batches WHERE id = ?1", spare);
  }
  same("a batch deleted");
  EXPECT_EQ(reorder_copy_reads(), reads + 1);

  // Inside a caller's transaction the list sees its uncommitted writes.
  size_t listed = same("before the transaction").size();
  {
    auto db = state.lock_db();
    db::Tx tx(*db);
    db->run("UPDATE products SET min_stock = 0, reorder_level = 0 WHERE id = ?1", zinc);
    EXPECT_FALSE(has(expect_as_tables(*db, "in a transaction"), zinc));
    EXPECT_EQ(reorder_suggestion_rows(*db).size(), listed - 1);
  }
  EXPECT_TRUE(has(same("after the transaction rolled back"), zinc));
  EXPECT_EQ(reorder_copy_reads(), reads + 1);
}

// Commits of another connection: the sync worker's muted rows are caught up
// from the products its pull names, other writes from their change rows;
// only what the copy can't tell makes it read everything again.
TEST(ReorderCopyConnections, AnotherConnectionsCommitsAreCaughtUp) {
  ZoneFor zone("Asia/Karachi");
  set_clock_for_tests(catalogue_now());
  TempDir dir;
  auto path = dir.path() / "shop.db";
  db::Db main = open_command_connection(path);
  db::Db worker = open_second_connection(path);
  auto add = [](db::Db& db, const std::string& name, int64_t min, int64_t qty) {
    std::string id = new_id();
    db.run("INSERT INTO products (id, name, min_stock, created_at, updated_at) VALUES (?1, ?2, ?3, 'x', 'x')", id, name,
           min);
    db.run("INSERT INTO product_units (id, product_id, name, factor, sort) VALUES (?1, ?2, 'Tablet', 1, 0)", new_id(), id);
    db.run("INSERT INTO batches (id, product_id, batch_no, cost_per_base, qty_on_hand, created_at, updated_at) "
           "VALUES (?1, ?2, 'B', 2.5, ?3, 'x', 'x')",
           new_id(), id, qty);
    return id;
  };
  // Rows as the sync worker applies a pulled page: muted, and its products
  // named once the page is done (or not named at all).
  auto pulled = [&](const std::function<void()>& rows, const std::string* named) {
    PulledProducts page;
    worker.exec("BEGIN; INSERT INTO sync_mute VALUES (1);");
    rows();
    worker.exec("DELETE FROM sync_mute; COMMIT;");
    if (named)
      page.note(worker, "products", *named, nullptr);
    else
      page.note_unknown();
  };
  std::string local = add(main, "Local", 5, 4);
  EXPECT_TRUE(has(expect_as_tables(main, "first list"), local));
  int64_t reads = reorder_copy_reads();

  struct Step {
    const char* name;
    std::function<void()> write;
    std::function<bool(const Json&)> shows;  // what the step changed
    bool read_again;
  };
  std::string synced;
  const std::vector<Step> steps = {
      {"a pulled page of a new product", [&] { pulled([&] { synced = add(worker, "From the cloud", 9, 2); }, &synced); },
       [&](const Json& l) { return has(l, synced); }, false},
      {"a pulled page of its stock",
       [&] { pulled([&] { worker.run("UPDATE batches SET qty_on_hand = 50 WHERE product_id = ?1", synced); }, &synced); },
       [&](const Json& l) { return !has(l, synced); }, false},
      {"a product edited by another program, through the triggers",
       [&] { worker.run("UPDATE products SET min_stock = 0 WHERE id = ?1", local); },
       [&](const Json& l) { return !has(l, local); }, false},
      {"a local edit", [&] { main.run("UPDATE products SET min_stock = 70 WHERE id = ?1", synced); },
       [&](const Json& l) { return has(l, synced); }, false},
      {"an upload of changes the copy has read", [&] { worker.exec("DELETE FROM sync_changes"); },
       [&](const Json& l) { return has(l, synced); }, false},
      {"a pass that only wrote its settings", [&] { set_setting(worker, "cloud.last_sync", "2025-03-10T09:00:00.000Z"); },
       [&](const Json& l) { return has(l, synced); }, false},
      {"a local edit uploaded before the list",
       [&] {
         main.run("UPDATE products SET min_stock = 9 WHERE id = ?1", local);
         main.run("UPDATE batches SET qty_on_hand = 100 WHERE product_id = ?1", synced);
         upload_queue(worker);
       },
       [&](const Json& l) { return has(l, local) && !has(l, synced); }, false},
      {"a local edit whose rows another program deleted before the list",
       [&] {
         main.run("UPDATE products SET min_stock = 0 WHERE id = ?1", local);
         worker.exec("DELETE FROM sync_changes");
       },
       [&](const Json& l) { return !has(l, local); }, true},
      {"a pulled page that could not name its products",
       [&] { pulled([&] { worker.run("UPDATE products SET active = 0 WHERE id = ?1", synced); }, nullptr); },
       [&](const Json& l) { return !has(l, synced); }, true},
  };
  for (const auto& s : steps) {
    int64_t before = reorder_copy_reads();
    s.write();
    EXPECT_TRUE(s.shows(expect_as_tables(main, s.name))) << s.name;
    EXPECT_EQ(reorder_copy_reads(), before + (s.read_again ? 1 : 0)) << s.name;
  }
  EXPECT_EQ(reorder_copy_reads(), reads + 2);
  set_clock_for_tests(std::nullopt);
}

}  // namespace
}  // namespace tillane::testing
