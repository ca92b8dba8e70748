// The movement report reads its sale movements of the last 60 days from the
// copy of the bills: after every kind of write, local or committed by another
// connection, and as the clock moves, it must answer byte for byte as the
// report read from the tables (inside a transaction the copies are not used).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "db/clock.h"
#include "db/migrations.h"
#include "svc/products/pulled.h"
#include "svc/reports/report_fixture.h"
#include "svc/reports/reports.h"
#include "svc/reports/sales_copy.h"
#include "svc/reports/stock_summary.h"

namespace tillane::testing {
namespace {

// The report from the copies against the one from the tables; the report.
// `from_copy`: whether the copy of the bills serves the sale movements.
Json expect_same(db::Db& db, const Session& who, const std::string& step, bool from_copy = true) {
  EXPECT_EQ(copied_sale_movements(db, date_days_ago(30), date_days_ago(60), {}).has_value(), from_copy) << step;
  Json fast = run_report(db, who, "movement", "", "");
  Json plain;
  {
    db::Tx tx(db);  // rolled back
    plain = run_report(db, who, "movement", "", "");
  }
  EXPECT_EQ(fast.dump(), plain.dump()) << step;
  return fast;
}

bool holds(const Json& rows, const std::string& name) {
  return std::any_of(rows.begin(), rows.end(), [&](const Json& r) { return r["name"] == name; });
}

class MovementReport : public ::testing::Test, public ReportShop {
 protected:
  Json check(const std::string& step, bool from_copy = true) {
    auto db = state.lock_db();
    return expect_same(*db, *state.session_copy(), step, from_copy);
  }
};

TEST_F(MovementReport, AnswersAsTheTablesAfterEveryWriteAndAsTheClockMoves) {
  // Today is Monday 10 March 2025: 30 days back is 8 February, 60 days 9 January.
  std::string slow = product("Slow", 100), lapsed = product("Lapsed", 100), dead = product("Dead", 100),
              edge = product("Edge", 100), never = product("Never", 100);
  std::string slow_batch = stock(slow, "S", 500, 1.5);
  stock(lapsed, "L", 50, 2.0);
  stock(dead, "D", 20, 4.0);
  stock(edge, "E", 400, 1.0);
  stock(never, "N", 5, 8.0);
  sell({{slow, 2}}, karachi(2025, 3, 5, 11, 0));
  sell({{lapsed, 3}}, karachi(2025, 1, 25, 11, 0));
  sell({{dead, 1}}, karachi(2024, 12, 1, 11, 0));
  Json big = sell({{calpol, 40}, {panadol, 30}}, karachi(2025, 3, 9, 18, 0));
  Json first = check("first read");
  EXPECT_TRUE(holds(first["slow"], "Slow"));
  EXPECT_FALSE(holds(first["slow"], "Lapsed")) << "no sale in the 30 days";
  EXPECT_FALSE(holds(first["dead"], "Lapsed")) << "a sale in the 60 days";
  EXPECT_TRUE(holds(first["dead"], "Dead"));
  EXPECT_TRUE(holds(first["dead"], "Never"));
  int64_t builds = sales_copy_rebuilds();

  struct Step {
    const char* name;
    std::function<void()> write;
    bool from_copy = true;
  };
  const std::vector<Step> steps = {
      {"a sale today", [&] { sell({{slow, 1}, {calpol, 5}}); }},
      // 8 February 04:00 in Karachi is the 7th in UTC, before the 30 days'
      // bound as the report compares it; 06:00 is the 8th.
      {"sales on each side of the 30 days' bound",
       [&] {
         sell({{edge, 1}}, karachi(2025, 2, 8, 4, 0));
         sell({{edge, 2}}, karachi(2025, 2, 8, 6, 0));
       }},
      {"a sale 59 days ago, older than every other of the period", [&] { sell({{never, 1}}, karachi(2025, 1, 10, 9, 0)); }},
      {"a return", [&] { give_back(big, 0, 10); }},
      {"an adjustment",
       [&] {
         ok("adjust_stock_cmd",
            {{"input", {{"productId", slow}, {"batchId", slow_batch}, {"qty", -3}, {"reason", "Damaged"}}}});
       }},
      {"a product deactivated", [&] { ok("archive_product", {{"id", lapsed}}); }},
      // The sale of 10 January falls out of the 60 days.
      {"two days later", [&] { at(karachi(2025, 3, 12, 10, 0)); }},
      {"a sale two days later", [&] { sell({{edge, 1}}); }},
      // Back before the window the copy holds: the tables serve.
      {"the clock set back a week", [&] { at(karachi(2025, 3, 3, 10, 0)); }, false},
      {"a sale while the clock is back", [&] { sell({{slow, 1}}); }, false},
      {"the clock put right", [&] { at(karachi(2025, 3, 12, 12, 0)); }},
  };
  for (const auto& s : steps) {
    s.write();
    check(s.name, s.from_copy);
  }
  EXPECT_EQ(sales_copy_rebuilds(), builds) << "local writes are caught up without reading everything";
  Json last = check("at the end");
  EXPECT_TRUE(holds(last["dead"], "Never")) << "its one sale was 61 days before the 12th";
  EXPECT_TRUE(holds(last["slow"], "Edge"));
}

// A shop in a file with the command connection and a sync worker's, whose
// commits leave no change rows. Products p1..p5 with stock and no bills.
struct FileShop {
  ZoneFor zone{"Asia/Karachi"};
  TempDir dir;
  std::filesystem::path path = dir.path() / "shop.db";
  std::optional<db::Db> main;
  db::Db worker;
  Session owner;
  FileShop() {
    set_clock_for_tests(karachi(2025, 3, 10, 14, 30));
    main.emplace(open_command_connection(path));
    main->exec("PRAGMA foreign_keys = OFF;");
    worker = open_second_connection(path);
    worker.exec("PRAGMA foreign_keys = OFF;");
    owner.role_name = "Owner";
    owner.permissions.set(Perm::view_profit, PermLevel::allow);
    for (const char* p : {"p1", "p2", "p3", "p4", "p5"}) {
      main->run("INSERT INTO products (id, name, category, created_at, updated_at) VALUES (?1, ?1, 'Pain', 'x', 'x')",
                std::string(p));
      main->run("INSERT INTO batches (id, product_id, batch_no, cost_per_base, qty_on_hand, created_at, updated_at) "
                "VALUES (?1 || '-b', ?1, 'B', 1.25, 100, 'x', 'x')",
                std::string(p));
    }
    move(*main, "m1", "p1", -3, "2025-03-01T10:00:00.000Z");
    move(*main, "m2", "p2", -5, "2025-01-20T10:00:00.000Z");
  }
  ~FileShop() { set_clock_for_tests(std::nullopt); }
  static void move(db::Db& db, const std::string& id, const std::string& product, int64_t qty,
                   const std::string& created_at, const std::string& kind = "sale") {
    db.run("INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, ref_type, ref_id, device_id, created_at) "
           "VALUES (?1, ?2, ?2 || '-b', ?3, ?4, 'sale', 'bill-' || ?1, 'other', ?5)",
           id, product, qty, kind, created_at);
  }
  // Writes as a pulled page does: muted, naming the products it touched.
  void page(const std::function<void()>& write, std::initializer_list<const char*> movements) {
    PulledProducts products;
    db::Tx tx(worker);
    worker.exec("INSERT INTO sync_mute VALUES (1)");
    write();
    for (const char* m : movements) products.note(worker, "stock_movements", m, nullptr);
    worker.exec("DELETE FROM sync_mute");
    tx.commit();
  }
};

TEST(MovementReportConnections, AnotherConnectionsMovementsAreCaughtUp) {
  FileShop s;
  db::Db& main = *s.main;
  (void)copied_sale_movements(main, date_days_ago(30), date_days_ago(60), {});
  wait_for_sales_copy(main);
  expect_same(main, s.owner, "first read");
  int64_t builds = sales_copy_rebuilds();

  struct Step {
    const char* name;
    std::function<void()> write;
  };
  const std::vector<Step> steps = {
      {"another computer's sale, earlier than the last one",
       [&] { s.page([&] { FileShop::move(s.worker, "m3", "p3", -2, "2025-02-20T10:00:00.000Z"); }, {"m3"}); }},
      {"a sale movement written without a page, as another program would",
       [&] { FileShop::move(s.worker, "m4", "p4", -1, "2025-03-09T10:00:00.000Z"); }},
      {"movements that are not sales, and a sale older than 60 days",
       [&] {
         FileShop::move(s.worker, "m5", "p1", 7, "2025-03-09T11:00:00.000Z", "purchase");
         FileShop::move(s.worker, "m6", "p2", -4, "2024-12-01T10:00:00.000Z");
       }},
      // A time kept as a blob sorts after every text in SQLite.
      {"a sale movement whose time is a blob",
       [&] {
         s.worker.run("INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, device_id, created_at) "
                      "VALUES ('m7', 'p5', 'p5-b', -6, 'sale', 'other', CAST('2025-01-02' AS BLOB))");
       }},
  };
  for (const auto& step : steps) {
    step.write();
    expect_same(main, s.owner, step.name);
  }
  EXPECT_EQ(sales_copy_rebuilds(), builds) << "caught up without reading everything";

  // A movement changes in place only with the guard lifted, as a pulled
  // transfer does: the schema changed, and the copy is read again.
  s.page([&] {
    s.worker.exec("DROP TRIGGER movements_no_update");
    s.worker.run("UPDATE stock_movements SET qty = -40, created_at = '2025-03-08T10:00:00.000Z' WHERE id = 'm2'");
    s.worker.exec("CREATE TRIGGER movements_no_update BEFORE UPDATE ON stock_movements "
                  "BEGIN SELECT RAISE(ABORT, 'stock movements are append-only'); END");
  }, {"m2"});
  expect_same(main, s.owner, "a movement changed in place, while the copy is read again", false);
  wait_for_sales_copy(main);
  expect_same(main, s.owner, "a movement changed in place");
  EXPECT_EQ(sales_copy_rebuilds(), builds + 1);
  Json last = run_report(main, s.owner, "movement", "", "");
  EXPECT_EQ(last["dead"].size(), 0u) << "every product sold in the 60 days";
  ASSERT_EQ(last["slow"].size(), 3u);
  EXPECT_EQ(last["slow"][0]["name"], "p4");
}

// A sum of sale quantities that leaves 64 bits fails from the copy as from the tables.
TEST(MovementReportConnections, AnOverflowingSumFailsAlike) {
  FileShop s;
  db::Db& main = *s.main;
  (void)copied_sale_movements(main, date_days_ago(30), date_days_ago(60), {});
  wait_for_sales_copy(main);
  FileShop::move(main, "m8", "p3", -(int64_t{1} << 62), "2025-03-02T10:00:00.000Z");
  FileShop::move(main, "m9", "p3", -(int64_t{1} << 62), "2025-03-03T10:00:00.000Z");
  ASSERT_TRUE(copied_sale_movements(main, date_days_ago(30), date_days_ago(60), {}).has_value());
  auto message = [&](bool in_tx) {
    std::optional<db::Tx> tx;
    if (in_tx) tx.emplace(main);
    try {
      run_report(main, s.owner, "movement", "", "");
    } catch (const AppError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  std::string from_copy = message(false);
  EXPECT_NE(from_copy.find("integer overflow"), std::string::npos) << from_copy;
  EXPECT_EQ(from_copy, message(true));
}

}  // namespace
}  // namespace tillane::testing
