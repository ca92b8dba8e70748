// Valuation and movement read their stock from the connection's copy of
// products and batches: after every kind of write, local or from another
// connection, they must answer byte for byte as the same reports read from
// the tables (inside a transaction the copy is not used).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "db/migrations.h"
#include "svc/products/ledger.h"
#include "svc/products/pulled.h"
#include "svc/reports/report_fixture.h"
#include "svc/reports/reports.h"
#include "svc/reports/stock_summary.h"

namespace tillane::testing {
namespace {

class StockReports : public ::testing::Test, public ReportShop {
 protected:
  void check(const std::string& step) {
    for (const char* kind : {"valuation", "movement"}) {
      Json fast = ok("report", {{"kind", kind}, {"from", "2025-03-10"}, {"to", "2025-03-10"}});
      Json plain;
      {
        auto db = state.lock_db();
        db::Tx tx(*db);  // rolled back
        plain = run_report(*db, *state.session_copy(), kind, "2025-03-10", "2025-03-10");
      }
      EXPECT_EQ(fast.dump(), plain.dump()) << kind << " after " << step;
    }
  }
};

TEST_F(StockReports, TheCopyAnswersAsTheTablesAfterEveryWrite) {
  std::string syrup = product("Cough syrup", 500, {{"minStock", 10}, {"trackExpiry", true}, {"category", "Cold"}});
  std::string near = stock(syrup, "N1", 6, 40.25, "2025-03-20");
  stock(syrup, "N2", 3, 40.5, "2025-03-05");
  check("first read");
  int64_t builds = stock_summary_rebuilds();
  std::string hilton = supplier("Hilton");
  Json bill;
  struct Step {
    const char* name;
    std::function<void()> write;
  };
  const std::vector<Step> steps = {
      {"a sale", [&] { bill = sell({{syrup, 4}, {calpol, 3}}); }},
      {"a return", [&] { give_back(bill, 0, 2); }},
      {"an adjustment",
       [&] { ok("adjust_stock_cmd", {{"input", {{"productId", syrup}, {"batchId", near}, {"qty", -1}, {"reason", "Damaged"}}}}); }},
      {"a batch received", [&] { receive(hilton, "H-1", "2025-03-10", syrup, 5, 3000, "2025-04-01", std::nullopt, "N3"); }},
      {"stock received into a batch already held, at a new cost",
       [&] { receive(hilton, "H-2", "2025-03-10", soap, 5, 5000, std::nullopt, std::nullopt, "S9"); }},
      {"a new product with opening stock",
       [&] {
         add({{"name", "Bandage"}, {"category", "Dressings"},
              {"units", Json::array({{{"name", "Roll"}, {"factor", 1}, {"price", 300}}})},
              {"openingBatches", Json::array({{{"batchNo", "B1"}, {"qty", 2}, {"expDate", "2026-01-01"}, {"costPerBase", 100.0}}})}});
       }},
      // The retail value takes the price of the first of them.
      {"a product with two units of one base unit",
       [&] {
         add({{"name", "Capsules"},
              {"units", Json::array({{{"name", "Capsule"}, {"factor", 1}, {"price", 700}},
                                     {{"name", "Loose"}, {"factor", 1}, {"price", 650}}})},
              {"openingBatches", Json::array({{{"batchNo", "C1"}, {"qty", 3}, {"expDate", "2026-01-01"}, {"costPerBase", 100.0}}})}});
       }},
      {"a product deactivated", [&] { ok("archive_product", {{"id", syrup}}); }},
      {"a sale of a product bought in several units", [&] { sell({{calpol, 2}}, std::nullopt, {}, "Strip"); }},
  };
  for (const auto& s : steps) {
    s.write();
    check(s.name);
  }
  // Every step was caught up from the change rows.
  EXPECT_EQ(stock_summary_rebuilds(), builds);
}

// Of two units of one base unit each, the retail value takes the price of
// the one saved first, from the copy and from the tables alike.
TEST_F(StockReports, RetailValueTakesTheFirstUnitOfOneBaseUnit) {
  add({{"name", "Capsules"},
       {"category", "Caps"},
       {"units", Json::array({{{"name", "Capsule"}, {"factor", 1}, {"price", 700}},
                              {{"name", "Loose"}, {"factor", 1}, {"price", 650}}})},
       {"openingBatches", Json::array({{{"batchNo", "C1"}, {"qty", 3}, {"expDate", "2026-01-01"}, {"costPerBase", 100.0}}})}});
  for (bool tables : {false, true}) {
    auto db = state.lock_db();
    std::optional<db::Tx> tx;
    if (tables) tx.emplace(*db);  // rolled back
    Json rows = run_report(*db, *state.session_copy(), "valuation", "", "")["rows"];
    auto caps = std::find_if(rows.begin(), rows.end(), [](const Json& r) { return r["category"] == "Caps"; });
    ASSERT_NE(caps, rows.end());
    EXPECT_EQ((*caps)["retail"], 2100) << (tables ? "from the tables" : "from the copy");
  }
}

// Rows another connection commits without change rows (a pulled page) show
// in both reports as they do in the tables.
TEST(StockReportsConnections, APulledPageFromAnotherConnectionShows) {
  ZoneFor zone("Asia/Karachi");
  TempDir dir;
  auto path = dir.path() / "shop.db";
  db::Db main = db::Db::open(path);
  db::configure_main_connection(main);
  db::run_migrations(main);
  db::Db worker = db::Db::open(path);
  db::configure_main_connection(worker);
  Session owner;
  owner.role_name = "Owner";
  auto add = [](db::Db& db, const std::string& name, const std::string& category, double cost, int64_t qty) {
    std::string id = new_id(), batch = new_id();
    db.run("INSERT INTO products (id, name, category, created_at, updated_at) VALUES (?1, ?2, ?3, 'x', 'x')", id, name,
           category);
    db.run("INSERT INTO product_units (id, product_id, name, factor, price) VALUES (?1, ?2, 'Tablet', 1, 700)", new_id(), id);
    db.run("INSERT INTO batches (id, product_id, batch_no, exp_date, cost_per_base, qty_on_hand, created_at, updated_at) "
           "VALUES (?1, ?2, 'B', '2025-01-01', ?3, ?4, 'x', 'x')",
           batch, id, cost, qty);
    db.run("INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, device_id, created_at) "
           "VALUES (?1, ?2, ?3, ?4, 'purchase', 'other', 'x')", new_id(), id, batch, qty);
    return id;
  };
  auto same = [&](const std::string& step) {
    for (const char* kind : {"valuation", "movement"}) {
      Json fast = run_report(main, owner, kind, "2025-03-10", "2025-03-10");
      Json plain;
      {
        db::Tx tx(main);  // rolled back
        plain = run_report(main, owner, kind, "2025-03-10", "2025-03-10");
      }
      EXPECT_EQ(fast.dump(), plain.dump()) << kind << " after " << step;
    }
  };
  std::string local = add(main, "Local", "Pain", 2.25, 4);
  same("first read");
  wait_for_stock_copy(main);  // read in the background
  same("once the copy is read");
  int64_t builds = stock_summary_rebuilds();
  auto pulled = [&](const std::string& id) {
    PulledProducts page;
    page.note(worker, "products", id, nullptr);
  };
  worker.exec("INSERT INTO sync_mute VALUES (1)");
  std::string synced = add(worker, "From the cloud", "Pain", 3.75, 7);
  worker.exec("DELETE FROM sync_mute");
  pulled(synced);
  same("a pulled page");
  EXPECT_NE(run_report(main, owner, "valuation", "", "")["rows"][0]["products"], 1);
  worker.run("UPDATE products SET active = 0 WHERE id = ?1", local);
  pulled(local);
  same("a product deactivated elsewhere");
  EXPECT_EQ(stock_summary_rebuilds(), builds);
}

}  // namespace
}  // namespace tillane::testing
