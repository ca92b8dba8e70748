// The dashboard's stock figures come from a copy kept in memory: after every
// kind of write, interleaved, they must answer as the plain queries over the
// tables do, and local writes must be caught up without reading everything.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "db/migrations.h"
#include "db/settings.h"
#include "svc/products/ledger.h"
#include "svc/products/pulled.h"
#include "svc/reports/report_fixture.h"
#include "svc/reports/dashboard.h"
#include "svc/reports/report_queries.h"
#include "svc/reports/reports.h"
#include "svc/reports/stock_summary.h"
#include "support/held_reads.h"
#include "support/upload.h"

namespace tillane::testing {
namespace {

// The figures as plain SQL over the tables.
StockFigures by_sql(db::Db& db, const std::string& today, const std::string& d30) {
  StockFigures f;
  f.expired = query_rows(db, R"sql(
SELECT p.name, b.batch_no, b.qty_on_hand * b.cost_per_base FROM batches b JOIN products p ON p.id = b.product_id
WHERE b.qty_on_hand > 0 AND p.active = 1 AND b.exp_date < ?1 ORDER BY b.exp_date, b.rowid)sql",
                         {"name", "batchNo", "value"}, {today});
  f.d30_count = query_sum(db, R"sql(SELECT COUNT(*) FROM batches b JOIN products p ON p.id = b.product_id
WHERE b.qty_on_hand > 0 AND p.active = 1 AND b.exp_date BETWEEN ?1 AND ?2)sql", {today, d30});
  f.d30_value = query_real(db, R"sql(SELECT SUM(b.qty_on_hand * b.cost_per_base) FROM batches b
JOIN products p ON p.id = b.product_id WHERE b.qty_on_hand > 0 AND p.active = 1 AND b.exp_date BETWEEN ?1 AND ?2)sql",
                           {today, d30});
  const char* usable = R"sql((SELECT COALESCE(SUM(b.qty_on_hand), 0) FROM batches b WHERE b.product_id = p.id
 AND b.qty_on_hand > 0 AND (b.exp_date IS NULL OR b.exp_date >= ?1)))sql";
  f.low_count = query_sum(db, std::string("SELECT COUNT(*) FROM products p WHERE p.active = 1 AND p.min_stock > 0 AND ") +
                                  usable + " < p.min_stock", {today});
  f.out_count = query_sum(db, std::string("SELECT COUNT(*) FROM products p WHERE p.active = 1 AND p.min_stock > 0 AND ") +
                                  usable + " = 0", {today});
  f.stock_value = query_real(db, "SELECT SUM(qty_on_hand * cost_per_base) FROM batches WHERE qty_on_hand > 0 "
                                 "AND (exp_date IS NULL OR exp_date >= ?1)", {today});
  f.products = query_sum(db, "SELECT COUNT(*) FROM products WHERE active = 1", {});
  return f;
}

void expect_same(const StockFigures& got, const StockFigures& want, const std::string& step) {
  // The plain query's rows in full; the copy sends their head.
  EXPECT_EQ(got.expired_count, static_cast<int64_t>(want.expired.size())) << step;
  Json head = Json::array();
  std::set<std::string> names;
  for (const auto& r : want.expired) {
    if (head.size() == kExpiredRows) break;
    if (!names.count(r["name"]) && names.size() == kExpiredNames) break;
    names.insert(r["name"]);
    head.push_back(r);
  }
  EXPECT_EQ(got.expired, head) << step;
  EXPECT_EQ(got.d30_count, want.d30_count) << step;
  EXPECT_NEAR(got.d30_value, want.d30_value, 1e-6) << step;
  EXPECT_EQ(got.low_count, want.low_count) << step;
  EXPECT_EQ(got.out_count, want.out_count) << step;
  EXPECT_NEAR(got.stock_value, want.stock_value, 1e-3) << step;
  EXPECT_EQ(got.products, want.products) << step;
}

class StockSummary : public ::testing::Test, public ReportShop {
 protected:
  void check(const std::string& step, const std::string& today = "2025-03-10", const std::string& d30 = "2025-04-09") {
    auto db = state.lock_db();
    StockFigures want = by_sql(*db, today, d30);
    expect_same(stock_figures(*db, today, d30), want, step);
  }
};

TEST_F(StockSummary, EveryKindOfWriteShowsAtTheNextRead) {
  std::string tracked = product("Cough syrup", 500, {{"minStock", 10}, {"trackExpiry", true}});
  std::string near = stock(tracked, "N1", 6, 40.0, "2025-03-20");
  stock(tracked, "N2", 3, 40.0, "2025-03-05");
  check("first read");
  int64_t builds = stock_summary_rebuilds();
  std::string hilton = supplier("Hilton");
  Json bill;
  struct Step {
    const char* name;
    std::function<void()> write;
  };
  const std::vector<Step> steps = {
      {"a sale", [&] { bill = sell({{tracked, 4}}); }},
      {"a return", [&] { give_back(bill, 0, 2); }},
      {"an adjustment",
       [&] { ok("adjust_stock_cmd", {{"input", {{"productId", tracked}, {"batchId", near}, {"qty", -1}, {"reason", "Damaged"}}}}); }},
      {"stock received into a new batch", [&] { receive(hilton, "H-1", "2025-03-10", tracked, 5, 3000, "2025-04-01", std::nullopt, "N3"); }},
      {"stock received into a batch already held, at a new cost",
       [&] { receive(hilton, "H-2", "2025-03-10", tracked, 5, 5000, "2025-03-20", std::nullopt, "N1"); }},
      {"a new product with opening stock",
       [&] {
         add({{"name", "Bandage"}, {"minStock", 3}, {"trackExpiry", true},
              {"units", Json::array({{{"name", "Roll"}, {"factor", 1}, {"price", 300}}})},
              {"openingBatches", Json::array({{{"batchNo", "B1"}, {"qty", 2}, {"expDate", "2025-03-01"}, {"costPerBase", 100.0}}})}});
       }},
      {"a product edited: new name and minimum",
       [&] {
         Json p = ok("get_product", {{"id", tracked}})["product"];
         ok("save_product_cmd", {{"input", {{"id", tracked}, {"name", "Cough syrup DS"}, {"minStock", 50}, {"trackExpiry", true},
                                            {"units", Json::array({{{"name", "Tablet"}, {"factor", 1}, {"price", 500}}})}}}});
       }},
      {"a product taken off the list", [&] { ok("archive_product", {{"id", tracked}}); }},
      {"a write rolled back",
       [&] {
         auto db = state.lock_db();
         db::Tx tx(*db);
         record_stock_movement(*db, calpol, calpol_batch, -500, "adjustment", std::nullopt, std::nullopt, 0.0,
                               std::nullopt, std::nullopt, state.device_id);
       }},
      {"a sale of a product bought in several units", [&] { sell({{calpol, 2}}, std::nullopt, {}, "Strip"); }},
  };
  for (const auto& s : steps) {
    s.write();
    check(s.name);
  }
  // Only this connection wrote: every step was caught up from the change rows.
  EXPECT_EQ(stock_summary_rebuilds(), builds);
  // Another day moves batches into the expired list without any write.
  check("the next day", "2025-03-21", "2025-04-20");
  // Inside a caller's transaction the figures see its uncommitted writes.
  {
    auto db = state.lock_db();
    db::Tx tx(*db);
    record_stock_movement(*db, calpol, calpol_batch, -700, "adjustment", std::nullopt, std::nullopt, 0.0, std::nullopt,
                          std::nullopt, state.device_id);
    expect_same(stock_figures(*db, "2025-03-10", "2025-04-09"), by_sql(*db, "2025-03-10", "2025-04-09"), "in a transaction");
  }
  check("after the transaction rolled back");
}

// The sync worker's commits, muted, are caught up from the products its
// pull names and the movements it adds.
TEST(StockSummaryConnections, TheSyncWorkersCommitsAreCaughtUp) {
  ZoneFor zone("Asia/Karachi");
  TempDir dir;
  auto path = dir.path() / "shop.db";
  db::Db main = open_command_connection(path);
  db::Db worker = open_second_connection(path);
  // A product with one batch whose stock came with its movement, as the
  // sync worker applies them (stock on hand rebuilt from the ledger).
  auto add = [](db::Db& db, const std::string& name, const std::string& exp, int64_t qty) {
    std::string id = new_id(), batch = new_id();
    db.run("INSERT INTO products (id, name, min_stock, created_at, updated_at) VALUES (?1, ?2, 5, 'x', 'x')", id, name);
    db.run("INSERT INTO batches (id, product_id, batch_no, exp_date, cost_per_base, qty_on_hand, created_at, updated_at) "
           "VALUES (?1, ?2, 'B', ?3, 2.5, ?4, 'x', 'x')",
           batch, id, exp, qty);
    db.run("INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, device_id, created_at) "
           "VALUES (?1, ?2, ?3, ?4, 'purchase', 'other', 'x')", new_id(), id, batch, qty);
    return id;
  };
  add(main, "Local", "2025-03-01", 4);
  auto same = [&](const std::string& step) {
    expect_same(stock_figures(main, "2025-03-10", "2025-04-09"), by_sql(main, "2025-03-10", "2025-04-09"), step);
  };
  same("while the copy is read");
  wait_for_stock_copy(main);
  same("first read");
  int64_t builds = stock_summary_rebuilds();
  // Rows the sync worker applies on its own connection, muted: no change rows.
  // As a pulled page does, the products are named once the page is done.
  auto pulled = [&](const std::string& id) {
    PulledProducts page;
    page.note(worker, "products", id, nullptr);
  };
  worker.exec("INSERT INTO sync_mute VALUES (1)");
  std::string synced = add(worker, "From the cloud", "2025-03-25", 7);
  worker.exec("DELETE FROM sync_mute");
  pulled(synced);
  same("after the other connection's commit");
  // Stock arriving from the cloud: its movement, and the batch's stock rebuilt from the ledger.
  std::string batch = *worker.opt_text("SELECT id FROM batches WHERE product_id = ?1", synced);
  worker.run("INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, device_id, created_at) "
             "VALUES (?1, ?2, ?3, 5, 'purchase', 'other', 'x')", new_id(), synced, batch);
  worker.run("UPDATE batches SET qty_on_hand = qty_on_hand + 5, cost_per_base = 3.5 WHERE id = ?1", batch);
  same("after stock came in elsewhere");
  worker.run("UPDATE products SET active = 0 WHERE id = ?1", synced);
  pulled(synced);
  same("after a product was taken off the list elsewhere");
  std::string local = *main.opt_text("SELECT id FROM products WHERE name = 'Local'");
  worker.run("UPDATE products SET min_stock = 50, name = 'Local, renamed' WHERE name = 'Local'");
  pulled(local);
  same("after a product was edited elsewhere");
  // A pass that only wrote its own settings changes nothing.
  set_setting(worker, "cloud.last_sync", "2025-03-10T09:00:00.000Z");
  same("after a pass's settings");
  // The sync worker's upload empties the queue of this connection's changes.
  main.run("UPDATE products SET min_stock = 0 WHERE id = ?1", local);
  same("after a local edit");
  worker.exec("DELETE FROM sync_changes");
  same("after the queue was uploaded");
  main.run("UPDATE products SET min_stock = 9 WHERE id = ?1", local);
  same("after a local edit once the queue was uploaded");
  // None of it needed everything read again.
  EXPECT_EQ(stock_summary_rebuilds(), builds);
}

// A connection opened after another closed, even where SQLite put the closed
// one (it mostly does; AddressSanitizer never lets it), reads its own copy
// and never answers from the closed one's.
TEST(StockSummaryConnections, AConnectionOpenedWhereAClosedOneWasStartsAfresh) {
  TempDir dir;
  auto open = [&](const std::string& name) {
    db::Db d = db::Db::open(dir.path() / name);
    db::configure_main_connection(d);
    return d;
  };
  for (auto [file, qty] : {std::pair{"a.db", 4}, std::pair{"b.db", 9}}) {
    db::Db d = open(file);
    db::run_migrations(d);
    d.run("INSERT INTO products (id, name, min_stock, created_at, updated_at) VALUES ('p', 'Amoxil', 5, 'x', 'x')");
    d.run("INSERT INTO batches (id, product_id, batch_no, exp_date, cost_per_base, qty_on_hand, created_at, updated_at) "
          "VALUES ('b', 'p', 'B', '2026-01-01', 2.0, ?1, 'x', 'x')", qty);
  }
  auto value = [](db::Db& d) { return stock_figures(d, "2025-03-10", "2025-04-09").stock_value; };
  int64_t builds = stock_summary_rebuilds();
  sqlite3* last = nullptr;
  int same_address = 0;
  std::optional<db::Db> kept;
  for (int i = 0; i < 8; ++i) {
    const bool on_a = i % 2 == 0;
    db::Db d = open(on_a ? "a.db" : "b.db");
    same_address += d.raw() == last;
    ASSERT_EQ(value(d), on_a ? 8.0 : 18.0) << i;  // from the tables while the copy is read
    wait_for_stock_copy(d);
    ASSERT_TRUE(active_product_stock(d, "2025-03-10").has_value()) << i;
    ASSERT_EQ(value(d), on_a ? 8.0 : 18.0) << i;
    last = d.raw();
    if (i == 7) kept = std::move(d);
  }
  EXPECT_EQ(stock_summary_rebuilds(), builds + 8);
  RecordProperty("same_address", same_address);
  // A Db given another connection drops the copy of the one it closed.
  *kept = open("a.db");
  EXPECT_EQ(value(*kept), 8.0);
  wait_for_stock_copy(*kept);
  EXPECT_EQ(value(*kept), 8.0);
}

// A shop in a file, as the program keeps one: the command connection and a
// sync worker's. The clock is pinned so that two dashboards read alike.
struct StockFile {
  ZoneFor zone{"Asia/Karachi"};
  TempDir dir;
  std::filesystem::path path = dir.path() / "shop.db";
  std::optional<db::Db> main;
  db::Db worker;
  Session owner;
  StockFile() {
    set_clock_for_tests(karachi(2025, 3, 10, 14, 30));
    main.emplace(open_command_connection(path));
    worker = open_second_connection(path);
    owner.role_name = "Owner";
    owner.permissions.set(Perm::view_profit, PermLevel::allow);
  }
  ~StockFile() { set_clock_for_tests(std::nullopt); }
  static std::string product(db::Db& db, const std::string& name, int64_t min_stock) {
    std::string id = new_id();
    db.run("INSERT INTO products (id, name, category, min_stock, created_at, updated_at) VALUES (?1, ?2, 'Pain', ?3, 'x', 'x')",
           id, name, min_stock);
    db.run("INSERT INTO product_units (id, product_id, name, factor, price) VALUES (?1, ?2, 'Tablet', 1, 700)", new_id(), id);
    return id;
  }
  // A batch with its stock and the movement that brought it.
  static void batch(db::Db& db, const std::string& id, const std::string& product, const std::string& exp, double cost,
                    int64_t qty) {
    db.run("INSERT INTO batches (id, product_id, batch_no, exp_date, cost_per_base, qty_on_hand, created_at, updated_at) "
           "VALUES (?1, ?2, ?1, ?3, ?4, ?5, 'x', 'x')",
           id, product, exp, cost, qty);
    db.run("INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, device_id, created_at) "
           "VALUES (?1, ?2, ?3, ?4, 'purchase', 'here', 'x')", new_id(), product, id, qty);
  }
};

using HeldReads = testing::HeldReads<hold_stock_copy_reads, stock_copy_reads_held>;

// The dashboard and the valuation as the command connection answers them
// (from the copy once it is handed over) against the same read from the
// tables (inside a transaction the copy is not used): the same text, to the
// last bit of every real sum.
void expect_as_the_tables(db::Db& db, const Session& who, bool from_copy, const std::string& step) {
  EXPECT_EQ(active_product_stock(db, "2025-03-10").has_value(), from_copy) << step;
  Json dash = dashboard(db, who);
  Json valuation = run_report(db, who, "valuation", "2025-03-10", "2025-03-10");
  Json plain_dash, plain_valuation;
  {
    db::Tx tx(db);  // rolled back
    plain_dash = dashboard(db, who);
    plain_valuation = run_report(db, who, "valuation", "2025-03-10", "2025-03-10");
  }
  EXPECT_EQ(dash.dump(), plain_dash.dump()) << "dashboard " << step;
  EXPECT_EQ(valuation.dump(), plain_valuation.dump()) << "valuation " << step;
}

TEST(StockCopyInTheBackground, AnswersAsTheTablesBeforeAndAfterTheReadAndMissesNoCommit) {
  StockFile s;
  db::Db& main = *s.main;
  // 0.3 + 0.1 + 0.2 in that order is not 0.3 + 0.2 + 0.1: the sums must
  // take the batches in table order, however the copy came to hold them.
  std::string expired = StockFile::product(main, "Expired syrup", 5);
  std::string held = StockFile::product(main, "Held tablets", 2);
  std::string none = StockFile::product(main, "Never stocked", 3);
  StockFile::batch(main, "x1", expired, "2025-03-01", 2.5, 4);
  StockFile::batch(main, "b1", held, "2025-03-20", 0.3, 1);
  int64_t builds = stock_summary_rebuilds();
  {
    HeldReads hold;
    start_stock_copy(main);  // as at start-up
    ASSERT_TRUE(HeldReads::wait_for_one());
    EXPECT_TRUE(stock_copy_reading(main));
    expect_as_the_tables(main, s.owner, false, "while the copy is read");

    // Commits after the read's snapshot: this connection's batches (the
    // later one first by its id) and a product edit, and another
    // computer's pulled product and stock (no change rows).
    StockFile::batch(main, "zz", held, "2025-05-01", 0.1, 1);
    StockFile::batch(main, "aa", held, "2025-05-01", 0.2, 1);
    main.run("UPDATE products SET min_stock = 10 WHERE id = ?1", held);
    {
      PulledProducts page;
      db::Tx tx(s.worker);
      s.worker.exec("INSERT INTO sync_mute VALUES (1)");
      page.note(s.worker, "products", none, nullptr);
      s.worker.run("UPDATE products SET name = 'Stocked elsewhere' WHERE id = ?1", none);
      StockFile::batch(s.worker, "w1", none, "2025-03-05", 1.75, 6);
      s.worker.exec("DELETE FROM sync_mute");
      tx.commit();
    }
    expect_as_the_tables(main, s.owner, false, "after commits during the read");
    EXPECT_FALSE(hold.waited) << "a dashboard waited for the background read";
  }
  wait_for_stock_copy(main);
  expect_as_the_tables(main, s.owner, true, "after the hand-over");
  EXPECT_EQ(stock_summary_rebuilds(), builds + 1) << "one full read";

  // Interleaved writes once the copy serves.
  struct Step {
    const char* name;
    std::function<void()> write;
  };
  const std::vector<Step> steps = {
      {"two local batches, the later one first by its id",
       [&] {
         StockFile::batch(main, "yy", held, "2025-06-01", 0.1, 1);
         StockFile::batch(main, "ab", held, "2025-06-01", 0.2, 1);
       }},
      {"stock sold here", [&] {
         main.run("UPDATE batches SET qty_on_hand = qty_on_hand - 1 WHERE id = 'zz'");
         main.run("INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, device_id, created_at) "
                  "VALUES (?1, ?2, 'zz', -1, 'sale', 'here', 'x')", new_id(), held);
       }},
      {"stock received elsewhere", [&] {
         s.worker.exec("INSERT INTO sync_mute VALUES (1)");
         StockFile::batch(s.worker, "w2", expired, "2025-04-01", 0.35, 2);
         s.worker.exec("DELETE FROM sync_mute");
       }},
      {"a product taken off the list", [&] { main.run("UPDATE products SET active = 0 WHERE id = ?1", expired); }},
      {"a pass's own settings", [&] { set_setting(s.worker, "cloud.last_sync", "2025-03-10T09:00:00.000Z"); }},
  };
  for (const auto& step : steps) {
    step.write();
    expect_as_the_tables(main, s.owner, true, step.name);
  }
  EXPECT_EQ(stock_summary_rebuilds(), builds + 1) << "every write was caught up";
}

// The upload removes the change rows it sent: an edit whose row went before
// the copy looked (no movement names it) is read again in the background.
TEST(StockCopyInTheBackground, AnEditTheUploadTookBeforeTheCopySawItIsReadAgain) {
  StockFile s;
  db::Db& main = *s.main;
  std::string syrup = StockFile::product(main, "Syrup", 5);
  StockFile::batch(main, "b1", syrup, "2025-06-01", 1.5, 8);
  start_stock_copy(main);
  wait_for_stock_copy(main);
  expect_as_the_tables(main, s.owner, true, "once the copy is read");
  int64_t builds = stock_summary_rebuilds();
  main.run("UPDATE products SET min_stock = 20, name = 'Syrup DS' WHERE id = ?1", syrup);
  main.run("UPDATE batches SET exp_date = '2025-03-01' WHERE id = 'b1'");
  {
    db::Tx tx(s.worker);
    s.worker.exec("DELETE FROM sync_changes");
    set_setting(s.worker, "cloud.last_sync", "2025-03-10T09:00:00.000Z");
    tx.commit();
  }
  (void)stock_figures(main, "2025-03-10", "2025-04-09");
  wait_for_stock_copy(main);
  expect_as_the_tables(main, s.owner, true, "after the upload took the edits' rows");
  EXPECT_EQ(stock_summary_rebuilds(), builds + 1);
}

// The upload tells the log of the rows it deleted: edits, a sale's stock and
// a new batch whose rows went before the copy looked are caught up from it,
// with no read of everything.
TEST(StockCopyInTheBackground, EditsTheUploadTookAreCaughtUpFromItsLog) {
  StockFile s;
  db::Db& main = *s.main;
  std::string syrup = StockFile::product(main, "Syrup", 5);
  StockFile::batch(main, "b1", syrup, "2025-06-01", 1.5, 8);
  start_stock_copy(main);
  wait_for_stock_copy(main);
  expect_as_the_tables(main, s.owner, true, "once the copy is read");
  int64_t builds = stock_summary_rebuilds();
  struct Step {
    const char* name;
    std::function<void()> write;
  };
  const std::vector<Step> steps = {
      {"a product renamed, its minimum raised",
       [&] { main.run("UPDATE products SET min_stock = 20, name = 'Syrup DS' WHERE id = ?1", syrup); }},
      {"a batch's expiry moved", [&] { main.run("UPDATE batches SET exp_date = '2025-03-01' WHERE id = 'b1'"); }},
      {"stock sold", [&] {
         main.run("UPDATE batches SET qty_on_hand = qty_on_hand - 3 WHERE id = 'b1'");
         main.run("INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, device_id, created_at) "
                  "VALUES (?1, ?2, 'b1', -3, 'sale', 'here', 'x')", new_id(), syrup);
       }},
      {"a new product and batch", [&] { StockFile::batch(main, "b2", StockFile::product(main, "Drops", 2), "2025-03-30", 4.0, 1); }},
  };
  for (const auto& step : steps) {
    step.write();
    EXPECT_GT(upload_queue(s.worker), 0) << step.name;
    EXPECT_EQ(s.worker.one_i64("SELECT COUNT(*) FROM sync_changes WHERE tbl IN ('products', 'batches')"), 0) << step.name;
    expect_as_the_tables(main, s.owner, true, step.name);
    EXPECT_FALSE(stock_copy_reading(main)) << step.name;
  }
  EXPECT_EQ(stock_summary_rebuilds(), builds);
}

TEST(StockCopyInTheBackground, ClosingTheConnectionStopsItsRead) {
  StockFile s;
  StockFile::batch(*s.main, "b1", StockFile::product(*s.main, "Amoxil", 5), "2026-01-01", 2.0, 4);
  HeldReads hold;
  EXPECT_EQ(stock_figures(*s.main, "2025-03-10", "2025-04-09").stock_value, 8.0);  // from the tables
  ASSERT_TRUE(HeldReads::wait_for_one());
  s.main.reset();  // joins the read's thread
  EXPECT_EQ(stock_copy_reads_held(), 0);
  EXPECT_FALSE(hold.waited) << "the close waited for the hold to be let go";
}

}  // namespace
}  // namespace tillane::testing
