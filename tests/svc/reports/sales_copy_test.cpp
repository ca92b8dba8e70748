// The sales report of two dates comes from a copy of the bills kept in
// memory: after every kind of write, from this connection or pulled by
// another, it must answer exactly as the report read from the tables does
// (inside a transaction the copy is not used), to the last bit of every real
// sum, and local writes must be caught up without reading everything.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "db/migrations.h"
#include "db/settings.h"
#include "svc/products/pulled.h"
#include "svc/reports/report_fixture.h"
#include "svc/reports/report_queries.h"
#include "svc/reports/reports.h"
#include "svc/reports/sales_copy.h"
#include "support/held_reads.h"
#include "support/upload.h"

namespace tillane::testing {
namespace {

struct Period {
  const char* from;
  const char* to;
};
// Single days on each side of a local midnight, a few days, a month, a
// year, a period that ends before it starts and one of other texts.
const Period kPeriods[] = {{"2025-02-27", "2025-02-27"}, {"2025-02-28", "2025-02-28"}, {"2025-03-01", "2025-03-01"}, {"2025-03-01", "2025-03-03"},
                           {"2025-02-01", "2025-03-31"}, {"2024-03-11", "2025-03-10"}, {"2025-03-03", "2025-03-01"},
                           {"2025-03", "2025-03-31"}};

// The reports from the copy against the ones from the tables: sales for
// each period, and the movement report, whose fast movers come from it.
void expect_same(db::Db& db, const Session& who, const std::string& step) {
  {
    EXPECT_TRUE(copied_lines_since(db, "2025-01-01").has_value()) << step;
    Json fast = run_report(db, who, "movement", "", "");
    Json plain;
    {
      db::Tx tx(db);  // rolled back
      plain = run_report(db, who, "movement", "", "");
    }
    EXPECT_EQ(fast.dump(), plain.dump()) << step << ": movement";
  }
  for (const Period& p : kPeriods) {
    DayRange range = day_range(p.from, p.to);
    EXPECT_EQ(copied_sales(db, range).has_value(), range.exact) << step << " " << p.from;
    Json fast = run_report(db, who, "sales", p.from, p.to);
    Json plain;
    {
      db::Tx tx(db);  // rolled back
      plain = run_report(db, who, "sales", p.from, p.to);
    }
    EXPECT_EQ(fast.dump(), plain.dump()) << step << ": " << p.from << " to " << p.to;
  }
}

class SalesCopy : public ::testing::Test, public ReportShop {
 protected:
  void check(const std::string& step) {
    auto db = state.lock_db();
    expect_same(*db, *state.session_copy(), step);
  }
  void run(const std::string& sql, const std::string& id) {
    auto db = state.lock_db();
    db->run(sql, id);
  }
  static Json paid(std::initializer_list<std::pair<const char*, int64_t>> parts) {
    Json out = Json::array();
    for (auto [m, a] : parts) out.push_back({{"method", m}, {"amount", a}});
    return out;
  }
};

TEST_F(SalesCopy, AnswersAsTheTablesAfterEveryKindOfWrite) {
  // Calpol and Panadol cost 0.6 and 0.5 paisa a tablet: every profit is a real sum.
  sell({{panadol, 7}}, karachi(2025, 2, 28, 23, 59, 59));
  Json midnight = sell({{calpol, 13}}, karachi(2025, 3, 1, 0, 0, 0));  // 28 February in UTC
  sell({{calpol, 3}, {panadol, 11}}, karachi(2025, 3, 1, 0, 30));
  // Two methods with the same amount: equal amounts keep the tables' order.
  sell_input({{"lines", Json::array({{{"productId", soap}, {"unitName", "Bar"}, {"qty", 2}}})},
              {"payments", paid({{"card", 5000}, {"cash", 5000}})}},
             karachi(2025, 2, 27, 10, 0));
  Json later = sell({{calpol, 17}, {panadol, 1}}, karachi(2025, 3, 3, 18, 0));
  sell({{panadol, 3}}, karachi(2025, 3, 4, 0, 0));
  check("first read");
  int64_t builds = sales_copy_rebuilds();

  sell({{calpol, 9}}, karachi(2025, 3, 2, 11, 0));
  check("after a bill");
  // A clock set back: a bill earlier than the last one, at the same time as another.
  sell({{panadol, 5}}, karachi(2025, 3, 1, 0, 0, 0));
  check("after a bill at an earlier time");
  give_back(later, 0, 4, karachi(2025, 3, 5, 9, 0));
  check("after a return");
  run("UPDATE sales SET status = 'voided' WHERE id = ?1", midnight["id"]);
  check("after a void");
  run("UPDATE sales SET total = total + 7, cost_total = cost_total + 0.3 WHERE id = ?1", later["id"]);
  run("UPDATE sale_lines SET total = total + 7, cost = cost + 0.3 WHERE sale_id = ?1", later["id"]);
  check("after a bill was edited");
  run("UPDATE sale_payments SET method = 'upi' WHERE sale_id = ?1", later["id"]);
  check("after a payment was edited");
  run("UPDATE products SET category = 'Analgesics' WHERE id = ?1", panadol);
  check("after a product's category changed");
  run("UPDATE sales SET created_at = '2025-03-01T18:59:59.999Z' WHERE id = ?1", later["id"]);
  check("after a bill moved to the last moment of a local day");
  run("UPDATE sales SET status = 'completed' WHERE id = ?1", midnight["id"]);
  check("after a void was undone");
  {
    // The sync worker uploads the queue between two reads.
    auto db = state.lock_db();
    db->exec("DELETE FROM sync_changes");
  }
  sell({{soap, 1}}, karachi(2025, 3, 3, 9, 0), Json::object(), "Bar");
  check("after a bill once the queue was uploaded");
  EXPECT_EQ(sales_copy_rebuilds(), builds) << "local writes are caught up without reading everything";

  // Signed in without the right to see profit, the same figures are hidden alike.
  sign_in("cashier");
  check("as the cashier");
}

TEST_F(SalesCopy, FastMoversWithEqualSalesKeepTheTablesOrder) {
  // Twelve products that each sold for Rs 2 in the last 30 days, one bill each.
  for (int i = 0; i < 12; ++i) {
    std::string id = product("Tie " + std::to_string(i), 100);
    stock(id, "T" + std::to_string(i), 50, 0.25);
    sell({{id, 2}}, karachi(2025, 3, 1 + i % 5, 9, i));
  }
  check("equal sales");
  auto db = state.lock_db();
  EXPECT_EQ(run_report(*db, *state.session_copy(), "movement", "", "")["fast"].size(), 12u);
}

TEST_F(SalesCopy, DaysFollowTheLocalClockOfEachZone) {
  sell({{panadol, 2}}, karachi(2025, 3, 1, 4, 30));  // 23:30 UTC on 28 February
  sell({{calpol, 3}}, karachi(2025, 3, 1, 5, 30));
  for (const char* zone : {"UTC", "Asia/Karachi", "America/New_York", "Pacific/Kiritimati"}) {
    ZoneFor z(zone);
    check(zone);
  }
}

TEST_F(SalesCopy, InsideATransactionTheTablesAreRead) {
  sell({{panadol, 2}}, karachi(2025, 3, 1, 10, 0));
  auto db = state.lock_db();
  db::Tx tx(*db);
  EXPECT_FALSE(copied_sales(*db, day_range("2025-03-01", "2025-03-01")).has_value());
}

// A bill of one line and one payment, written as a connection applies it.
void add_bill(db::Db& db, const std::string& id, const std::string& product, const std::string& created_at,
              int64_t total, double cost, const std::string& method = "cash") {
  db.run("INSERT INTO sales (id, invoice_no, user_id, device_id, subtotal, total, cost_total, created_at) "
         "VALUES (?1, ?1, 'u1', 'other', ?2, ?2, ?3, ?4)",
         id, total, cost, created_at);
  db.run("INSERT INTO sale_lines (id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, total, cost) "
         "VALUES (?1 || '-l', ?1, ?2, 'Tablet', 1, 3, ?3, ?3, ?4)",
         id, product, total, cost);
  db.run("INSERT INTO sale_payments (id, sale_id, method, amount) VALUES (?1 || '-p', ?1, ?2, ?3)", id, method, total);
}

TEST(SalesCopyConnections, PulledPagesAreCaughtUp) {
  ZoneFor zone("Asia/Karachi");
  TempDir dir;
  auto path = dir.path() / "shop.db";
  db::Db main = open_command_connection(path);
  main.exec("PRAGMA foreign_keys = OFF;");
  db::Db worker = open_second_connection(path);
  Session owner;
  owner.role_name = "Owner";
  owner.permissions.set(Perm::view_profit, PermLevel::allow);
  for (const char* p : {"p1", "p2"})
    main.run("INSERT INTO products (id, name, category, created_at, updated_at) VALUES (?1, ?1, 'Pain', 'x', 'x')",
             std::string(p));
  add_bill(main, "s1", "p1", "2025-02-28T19:00:00.000Z", 1000, 333.3);
  add_bill(main, "s2", "p2", "2025-03-02T08:00:00.000Z", 700, 123.45, "card");
  // A file's copy is read in the background and handed over at a later use.
  (void)copied_sales(main, day_range("2025-03-01", "2025-03-01"));
  wait_for_sales_copy(main);
  expect_same(main, owner, "first read");
  int64_t builds = sales_copy_rebuilds();

  // A pulled page: muted writes on the worker's connection, no change rows.
  auto page = [&](auto write, std::initializer_list<std::pair<const char*, const char*>> rows) {
    PulledBills bills;
    PulledProducts products;
    db::Tx tx(worker);
    worker.exec("INSERT INTO sync_mute VALUES (1)");
    for (auto [tbl, key] : rows) {
      bills.note(worker, tbl, key, nullptr);
      products.note(worker, tbl, key, nullptr);
    }
    write();
    worker.exec("DELETE FROM sync_mute");
    tx.commit();
  };
  page([&] { add_bill(worker, "s3", "p1", "2025-03-01T10:00:00.000Z", 1300, 777.7, "upi"); },
       {{"sales", "s3"}, {"sale_lines", "s3-l"}, {"sale_payments", "s3-p"}});
  expect_same(main, owner, "after another computer's bill");
  page([&] { worker.run("UPDATE sales SET status = 'voided' WHERE id = 's1'"); }, {{"sales", "s1"}});
  expect_same(main, owner, "after another computer voided a bill in place");
  page([&] { worker.run("UPDATE sale_lines SET cost = 1.25 WHERE id = 's2-l'"); }, {{"sale_lines", "s2-l"}});
  expect_same(main, owner, "after a pulled line changed in place");
  page([&] { worker.run("UPDATE products SET category = 'Cold' WHERE id = 'p1'"); }, {{"products", "p1"}});
  expect_same(main, owner, "after a pulled product changed its category");
  // Lines that arrive in a later page than their bill.
  page([&] {
    worker.run("INSERT INTO sales (id, invoice_no, user_id, device_id, subtotal, total, cost_total, created_at) "
               "VALUES ('s4', 's4', 'u1', 'other', 50, 50, 10.1, '2025-03-01T12:00:00.000Z')");
  }, {{"sales", "s4"}});
  expect_same(main, owner, "after a bill without its lines");
  page([&] {
    worker.run("INSERT INTO sale_lines (id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, total, cost) "
               "VALUES ('s4-l', 's4', 'p2', 'Tablet', 1, 1, 50, 50, 10.1)");
  }, {{"sale_lines", "s4-l"}});
  expect_same(main, owner, "after its lines came");
  // A pass that only wrote its own settings changes nothing.
  set_setting(worker, "cloud.last_sync", "2025-03-10T09:00:00.000Z");
  expect_same(main, owner, "after a pass's settings");
  EXPECT_EQ(sales_copy_rebuilds(), builds) << "pulled pages are caught up without reading everything";
}

// A shop in a file, with the command connection and a sync worker's.
struct FileShop {
  ZoneFor zone{"Asia/Karachi"};
  TempDir dir;
  std::filesystem::path path = dir.path() / "shop.db";
  std::optional<db::Db> main;
  db::Db worker;
  Session owner;
  FileShop() {
    main.emplace(open_command_connection(path));
    main->exec("PRAGMA foreign_keys = OFF;");
    worker = open_second_connection(path);
    worker.exec("PRAGMA foreign_keys = OFF;");
    owner.role_name = "Owner";
    owner.permissions.set(Perm::view_profit, PermLevel::allow);
    for (const char* p : {"p1", "p2"})
      main->run("INSERT INTO products (id, name, category, created_at, updated_at) VALUES (?1, ?1, 'Pain', 'x', 'x')",
                std::string(p));
    add_bill(*main, "s1", "p1", "2025-02-28T19:00:00.000Z", 1000, 333.3);
    add_bill(*main, "s2", "p2", "2025-03-02T08:00:00.000Z", 700, 123.45, "card");
  }
};

using HeldReads = testing::HeldReads<hold_sales_copy_reads, sales_copy_reads_held>;

TEST(SalesCopyConnections, TheFullReadRunsBesideTheReportsAndMissesNoCommit) {
  FileShop s;
  db::Db& main = *s.main;
  const DayRange march = day_range("2025-03-01", "2025-03-31");
  int64_t builds = sales_copy_rebuilds();
  {
    HeldReads held;
    EXPECT_FALSE(copied_sales(main, march).has_value()) << "no copy until the background read is done";
    ASSERT_TRUE(HeldReads::wait_for_one());
    // Reports while the read waits answer from the tables, without waiting.
    for (const Period& p : kPeriods) {
      Json during = run_report(main, s.owner, "sales", p.from, p.to);
      Json plain;
      {
        db::Tx tx(main);  // rolled back
        plain = run_report(main, s.owner, "sales", p.from, p.to);
      }
      EXPECT_EQ(during.dump(), plain.dump()) << p.from << " to " << p.to;
    }
    Json movement = run_report(main, s.owner, "movement", "", "");
    EXPECT_TRUE(sales_copy_reading(main));
    EXPECT_FALSE(held.waited) << "a report waited for the background read";

    // Commits after the read's snapshot: this connection's bill, an edit of
    // a bill in place and another computer's pulled page (no change rows).
    add_bill(main, "s3", "p1", "2025-03-01T10:00:00.000Z", 1300, 777.7, "upi");
    main.run("UPDATE sales SET total = total + 7, cost_total = cost_total + 0.3 WHERE id = 's1'");
    main.run("UPDATE sale_lines SET total = total + 7 WHERE sale_id = 's1'");
    {
      PulledBills bills;
      PulledProducts products;
      db::Tx tx(s.worker);
      s.worker.exec("INSERT INTO sync_mute VALUES (1)");
      bills.note(s.worker, "sales", "s2", nullptr);
      s.worker.run("UPDATE sales SET status = 'voided' WHERE id = 's2'");
      products.note(s.worker, "products", "p2", nullptr);
      s.worker.run("UPDATE products SET category = 'Cold' WHERE id = 'p2'");
      s.worker.exec("DELETE FROM sync_mute");
      tx.commit();
    }
    add_bill(s.worker, "s4", "p2", "2025-03-03T10:00:00.000Z", 400, 99.9, "card");
    EXPECT_FALSE(copied_sales(main, march).has_value()) << "still reading";
  }
  wait_for_sales_copy(main);
  EXPECT_EQ(sales_copy_rebuilds(), builds + 1) << "one full read";
  expect_same(main, s.owner, "after the hand-over");
  EXPECT_EQ(sales_copy_rebuilds(), builds + 1) << "the commits since the snapshot are caught up";
}

// Rows changed in place (a product's category, a bill, a line, a payment)
// show in the copy only through their change rows. Those the upload deleted
// before the copy looked are named by its log, with no read of everything;
// those another program deleted make the copy read everything. Either way
// the reports never show the figures from before the edit.
TEST(SalesCopyConnections, InPlaceEditsWhoseChangeRowsWentBeforeTheCopyLookedShow) {
  struct Edit {
    const char* name;
    const char* sql;
  };
  const Edit edits[] = {
      {"a product's category", "UPDATE products SET category = 'Cold' WHERE id = 'p1'"},
      {"a bill's total and cost", "UPDATE sales SET total = total + 7, cost_total = cost_total + 0.3 WHERE id = 's1'"},
      {"a line's total and cost", "UPDATE sale_lines SET total = total + 5, cost = cost + 0.25 WHERE sale_id = 's2'"},
      {"a payment's method", "UPDATE sale_payments SET method = 'upi' WHERE sale_id = 's2'"},
  };
  struct Deleter {
    const char* name;
    std::function<void(db::Db&)> run;
    bool read_again;
  };
  const Deleter deleters[] = {
      {"the upload", [](db::Db& worker) { EXPECT_GT(upload_queue(worker), 0); }, false},
      {"another program", [](db::Db& worker) { worker.exec("DELETE FROM sync_changes"); }, true},
  };
  const DayRange march = day_range("2025-03-01", "2025-03-31");
  for (const Deleter& d : deleters) {
    FileShop s;
    db::Db& main = *s.main;
    (void)copied_sales(main, march);
    wait_for_sales_copy(main);
    expect_same(main, s.owner, "first read");
    for (const Edit& e : edits) {
      const std::string step = std::string(e.name) + ", deleted by " + d.name;
      int64_t builds = sales_copy_rebuilds();
      main.exec(e.sql);
      d.run(s.worker);
      if (d.read_again) {
        EXPECT_FALSE(copied_sales(main, march).has_value()) << step << ": the copy is read again";
        wait_for_sales_copy(main);
      }
      expect_same(main, s.owner, step);
      EXPECT_EQ(sales_copy_rebuilds(), builds + (d.read_again ? 1 : 0)) << step;
    }
  }
}

TEST(SalesCopyConnections, ClosingTheConnectionStopsItsRead) {
  FileShop s;
  HeldReads held;
  EXPECT_FALSE(copied_sales(*s.main, day_range("2025-03-01", "2025-03-01")).has_value());
  ASSERT_TRUE(HeldReads::wait_for_one());
  s.main.reset();  // joins the read's thread
  EXPECT_EQ(sales_copy_reads_held(), 0);
  EXPECT_FALSE(held.waited) << "the close waited for the hold to be let go";
}

}  // namespace
}  // namespace tillane::testing
