// The query plans of the heavy report and dashboard statements on a file
// shaped like a shop (a year of bills, thousands of products, the planner's
// figures gathered as at every open), pinned against report_plans.txt so an
// index added later cannot switch a plan unnoticed. TILLANE_WRITE_PLANS=1
// writes the file afresh from what the planner chooses now.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "db/extra_indexes.h"
#include "support/fixture.h"
#include "support/plans.h"
#include "svc/reports/report_fixture.h"
#include "svc/reports/reports.h"

namespace tillane::testing {
namespace {

class ReportPlans : public ::testing::Test, public ReportShop {
 protected:
  // A year of 50,000 bills of three lines, 3,000 products (300 medicines, 30
  // of them controlled), 6,000 batches and their movements.
  void shape() {
    auto db = state.lock_db();
    db->exec("PRAGMA foreign_keys = OFF; BEGIN; INSERT INTO sync_mute VALUES (1);");
    db->exec(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO products (id, name, category, manufacturer, min_stock, created_at, updated_at)
SELECT 'xp' || i, 'Product ' || i, 'Cat ' || (i % 20), 'Maker ' || (i % 50), i % 7, '2025-01-01T00:00:00.000Z',
       '2025-01-01T00:00:00.000Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO product_units (id, product_id, name, factor, price)
SELECT 'xu' || i, 'xp' || i, 'Tablet', 1, 100 + i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO pharma_products (product_id, generic, strength, controlled_schedule)
SELECT 'xp' || (i * 10), 'Generic ' || (i % 40), '10mg', CASE WHEN i % 10 = 0 THEN 'Schedule H' END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)
INSERT INTO batches (id, product_id, batch_no, qty_on_hand, cost_per_base, exp_date, created_at, updated_at)
SELECT 'xb' || i, 'xp' || (1 + i % 3000), 'B' || i, 500 - i % 600, 0.5,
       date('2025-03-10', ((i % 800) - 100) || ' days'), '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)
INSERT INTO sales (id, invoice_no, user_id, device_id, subtotal, total, cost_total, status, prescription_id, created_at)
SELECT 'xs' || i, 'X-' || i, (SELECT id FROM users LIMIT 1), 'd', 1000, 1000, 500, CASE WHEN i % 100 = 0 THEN 'voided' ELSE 'completed' END,
       CASE WHEN i % 50 = 0 THEN 'rx' || (i % 700) END,
       strftime('%Y-%m-%dT%H:%M:%fZ', julianday('2025-03-10T09:00:00') - i * 365.0 / 50000) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000)
INSERT INTO sale_lines (id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, total, cost)
SELECT 'xl' || i, 'xs' || (1 + i / 3), 'xp' || (1 + (i * 7) % 3000), 'Tablet', 1, 2, 500, 1000, 250.0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)
INSERT INTO sale_payments (id, sale_id, method, amount) SELECT 'xy' || i, 'xs' || i, 'cash', 1000 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000)
INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, ref_type, ref_id, device_id, created_at)
SELECT 'xm' || i, 'xp' || (1 + (i * 7) % 3000), 'xb' || (1 + i % 6000), -2, 'sale', 'sale', 'xs' || (1 + i / 3), 'd',
       strftime('%Y-%m-%dT%H:%M:%fZ', julianday('2025-03-10T09:00:00') - i * 365.0 / 150000) FROM n;
)sql");
    db->exec("DELETE FROM sync_mute; COMMIT; PRAGMA foreign_keys = ON;");
    // The figures as a file gets them at its next open.
    if (db->opt_i64("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'")) db->exec("DELETE FROM sqlite_stat1;");
    db::ensure_extra_indexes(*db);
  }
};

TEST_F(ReportPlans, HeavyStatementsKeepTheirPlans) {
  shape();
  std::optional<PlanRecorder> recorder;
  {
    auto db = state.lock_db();
    recorder.emplace(*db);
  }
  struct Run {
    const char* kind;
    const char* from;
    const char* to;
  };
  for (const Run& r : std::vector<Run>{{"sales", "2025-02-09", "2025-03-10"},
                                       {"sales", "2024-03-11", "2025-03-10"},
                                       {"generic", "2025-02-09", "2025-03-10"},
                                       {"manufacturer", "2024-03-11", "2025-03-10"},
                                       {"controlled", "2025-02-09", "2025-03-10"},
                                       {"movement", "", ""},
                                       {"valuation", "", ""}}) {
    Reply rep = report(r.kind, r.from, r.to);
    ASSERT_TRUE(rep.ok) << r.kind << ": " << rep.value.dump();
  }
  {
    // A sale movement written after the copy of the bills was read, which it
    // catches up by rowid; muted, so that no change row moves the other copies.
    auto db = state.lock_db();
    db->exec("INSERT INTO sync_mute VALUES (1)");
    db->run("INSERT INTO stock_movements (id, product_id, batch_id, qty, kind, ref_type, ref_id, device_id, created_at) "
            "VALUES ('xm-late', 'xp8', 'xb7', -1, 'sale', 'sale', 'xs1', 'd', '2025-03-10T09:30:00.000Z')");
    db->exec("DELETE FROM sync_mute");
  }
  ASSERT_TRUE(report("movement", "", "").ok);
  {
    // The reports that read the copy of the bills, read from the tables as
    // inside a caller's transaction.
    auto db = state.lock_db();
    db::Tx tx(*db);
    Session owner = *state.session_copy();
    for (const char* from : {"2025-02-09", "2024-03-11"}) run_report(*db, owner, "sales", from, "2025-03-10");
    run_report(*db, owner, "movement", "", "");
  }
  dashboard();
  std::string got;
  {
    auto db = state.lock_db();
    got = recorder->plans();
  }
  expect_plans_as_pinned(got, "tests/svc/reports/report_plans.txt", "report");
}

}  // namespace
}  // namespace tillane::testing
