// The query plans of the heavy list, search and detail statements of the
// customer, prescription, purchase and sales screens on a file shaped like a
// shop (thousands of customers, prescriptions, purchases and a year of bills,
// the planner's figures gathered as at every open), pinned against
// list_plans.txt so an index added later cannot switch a plan unnoticed.
// TILLANE_WRITE_PLANS=1 writes the file afresh from what the planner chooses now.
#include <gtest/gtest.h>

#include <optional>

#include "db/extra_indexes.h"
#include "support/fixture.h"
#include "support/plans.h"
#include "support/shop.h"
#include "svc/customers/customer_search.h"
#include "svc/rx/prescription_record.h"

namespace tillane::testing {
namespace {

class ListPlans : public ::testing::Test, public ShopFixture {
 protected:
  // 3,000 products, 4,000 customers with ledger rows, 100 doctors, 12,000
  // prescriptions of two lines, 200 suppliers with 4,000 purchases of three
  // lines and their ledger rows, and a year of 40,000 bills of three lines.
  void shape() {
    auto db = state.lock_db();
    db->exec("PRAGMA foreign_keys = OFF; BEGIN; INSERT INTO sync_mute VALUES (1);");
    db->exec(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO products (id, name, created_at, updated_at)
SELECT 'xp' || i, 'Product ' || i, '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)
INSERT INTO customers (id, name, phone, credit_allowed, created_at, updated_at)
SELECT 'xc' || i, 'Customer ' || i, '0300' || (1000000 + i), i % 4 = 0, '2025-01-01T00:00:00.000Z',
       '2025-01-01T00:00:00.000Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)
INSERT INTO customer_ledger (id, customer_id, kind, amount, created_at)
SELECT 'xg' || i, 'xc' || (1 + i % 1000), 'opening', 1000 + i, '2025-01-01T00:00:00.000Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
INSERT INTO doctors (id, name, created_at, updated_at)
SELECT 'xd' || i, 'Dr. ' || i, '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000)
INSERT INTO prescriptions (id, number, customer_id, doctor_id, date_written, refills_allowed, status, created_at,
                           updated_at)
SELECT 'xr' || i, 'RX-' || i, 'xc' || (1 + i % 4000), 'xd' || (1 + i % 100), date('2025-03-10', '-' || (i % 365) || ' days'),
       i % 3, CASE WHEN i % 5 = 0 THEN 'completed' ELSE 'active' END, '2025-01-01T00:00:00.000Z',
       '2025-01-01T00:00:00.000Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 24000)
INSERT INTO prescription_lines (id, prescription_id, product_id, frequency, days, sort)
SELECT 'xq' || i, 'xr' || (1 + i / 2), 'xp' || (1 + i % 3000), '1+0+1', 5 + i % 20, i % 2 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO suppliers (id, name, created_at, updated_at)
SELECT 'xu' || i, 'Supplier ' || i, '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)
INSERT INTO purchases (id, number, supplier_id, supplier_invoice_no, status, received_at, total, created_at, updated_at)
SELECT 'xo' || i, 'GRN-' || i, 'xu' || (1 + i % 200), 'INV-' || i,
       CASE i % 10 WHEN 0 THEN 'ordered' WHEN 1 THEN 'draft' WHEN 2 THEN 'cancelled' ELSE 'received' END,
       '2025-02-01T00:00:00.000Z', 1000, strftime('%Y-%m-%dT%H:%M:%fZ', julianday('2025-03-10') - i / 20.0),
       '2025-01-01T00:00:00.000Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000)
INSERT INTO purchase_lines (id, purchase_id, product_id, unit_name, unit_factor, qty_ordered, unit_cost, total, sort)
SELECT 'xj' || i, 'xo' || (1 + i / 3), 'xp' || (1 + i % 3000), 'Tablet', 1, 10, 100, 1000, i % 3 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000)
INSERT INTO supplier_ledger (id, supplier_id, kind, amount, due_date, created_at)
SELECT 'xk' || i, 'xu' || (1 + i % 200), CASE WHEN i % 2 THEN 'bill' ELSE 'payment' END, 1000, '2025-04-01',
       '2025-02-01T00:00:00.000Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)
INSERT INTO sales (id, invoice_no, customer_id, user_id, device_id, subtotal, total, status, prescription_id, created_at)
SELECT 'xs' || i, 'X-' || i, CASE WHEN i % 5 = 0 THEN 'xc' || (1 + i % 4000) END, (SELECT id FROM users LIMIT 1), 'd',
       1000, 1000, 'completed', CASE WHEN i % 20 = 0 THEN 'xr' || (1 + i % 12000) END,
       strftime('%Y-%m-%dT%H:%M:%fZ', julianday('2025-03-10T09:00:00') - i * 365.0 / 40000) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120000)
INSERT INTO sale_lines (id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, total, cost, serials)
SELECT 'xl' || i, 'xs' || (1 + i / 3), 'xp' || (1 + (i * 7) % 3000), 'Tablet', 1, 2, 500, 1000, 250.0,
       CASE WHEN i % 500 = 0 THEN '["SN' || i || '"]' END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)
INSERT INTO sale_payments (id, sale_id, method, amount) SELECT 'xy' || i, 'xs' || i, 'cash', 1000 FROM n;
)sql");
    db->exec("DELETE FROM sync_mute; COMMIT; PRAGMA foreign_keys = ON;");
    if (db->opt_i64("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'")) db->exec("DELETE FROM sqlite_stat1;");
    db::ensure_extra_indexes(*db);
  }
};

TEST_F(ListPlans, ListStatementsKeepTheirPlans) {
  shape();
  sign_in_owner();
  {
    auto db = state.lock_db();
    db->exec("UPDATE products SET min_stock = 5 WHERE rowid <= 40");  // a short reorder list
  }
  std::optional<PlanRecorder> recorder;
  {
    auto db = state.lock_db();
    recorder.emplace(*db);
  }
  struct Call {
    const char* command;
    Json args;
  };
  const std::vector<Call> calls = {
      {"search_customers", {{"q", ""}}},
      {"search_customers", {{"q", "customer 12"}}},
      {"list_customers", {{"filter", "all"}}},
      {"list_customers", {{"filter", "balance"}}},
      {"get_customer", {{"id", "xc5"}}},
      {"list_prescriptions", {{"filter", "all"}, {"q", nullptr}}},
      {"list_prescriptions", {{"filter", "active"}, {"q", "product 7"}}},
      {"list_prescriptions", {{"filter", "active"}, {"q", nullptr}, {"customerId", "xc5"}}},
      {"list_purchases", {{"status", "all"}, {"q", ""}}},
      {"list_purchases", {{"status", "received"}, {"q", "supplier 1"}}},
      {"get_supplier", {{"id", "xu7"}}},
      {"list_sales", {{"filter", {{"from", "2025-02-09"}, {"to", "2025-03-10"}, {"q", "SN1000"}}}}},
      {"reorder_suggestions", Json::object()},
  };
  for (const auto& c : calls) {
    Reply r = call(c.command, c.args);
    ASSERT_TRUE(r.ok) << c.command << ": " << r.value.dump();
  }
  {
    // Inside a transaction the searches run their statements instead of the index.
    auto db = state.lock_db();
    db::Tx tx(*db);
    search_customers(*db, "customer");  // more matches than are looked up one by one
    search_customers(*db, "customer 12");
    list_prescriptions(*db, "active", std::string("product 7"), std::nullopt);
  }
  std::string got;
  {
    auto db = state.lock_db();
    got = recorder->plans();
  }
  expect_plans_as_pinned(got, "tests/svc/list_plans.txt", "list");
}

}  // namespace
}  // namespace tillane::testing
