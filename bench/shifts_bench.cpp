// The shift commands on a year of till data: three computers with two shifts
// a day each, 200,000 bills with their payments, returns, cash movements and
// expenses, in a database file built once per process; and current_shift on
// the generated sales shop (the big catalogue with a year of bills and lines).
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

#include "app/command_table.h"
#include "svc/sales/commands.h"
#include "bench_support.h"
#include "catalogue_gen.h"
#include "db/clock.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "svc/setup/permissions.h"
#include "svc/setup/sessions.h"

namespace tillane::bench {
namespace {

constexpr int kHalfDays = 730;  // a year of shifts, 12 hours each
constexpr int kSales = 200000;
constexpr int kReturns = 4000;
constexpr int kMovements = 20000;
constexpr int kExpenses = 3000;

struct TillYear {
  TempDir dir;
  std::filesystem::path path = dir.path() / "tillane.db";
  std::string open_shift;       // this computer's shift of the last twelve hours
  std::string open_user;        // its user
  std::string long_shift;       // a shift left open for thirty days
  std::string month;            // a month with expenses

  TillYear() {
    db::Db db = db::Db::open(path);
    db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA foreign_keys=OFF;");
    db::run_migrations(db);
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                      .count();
    int64_t start = (now / 43200 - kHalfDays + 1) * 43200;  // the last half-day holds now
    db.exec("BEGIN");
    db.exec("INSERT INTO sync_mute VALUES (1)");
    db.run("INSERT INTO roles(id, name, is_system, permissions, created_at, updated_at) "
           "VALUES ('r-owner', 'Owner', 1, '{}', 'x', 'x')");
    db.run(R"(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5)
              INSERT INTO users(id, name, role_id, pin_hash, active, created_at, updated_at)
              SELECT 'u-' || i, 'Cashier ' || i, 'r-owner', 'x', 1, 'x', 'x' FROM n)");
    // Shift k of computer d runs from start + k * 12 h for 12 h, by user d * 2 + k % 2.
    db.run(R"(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 * 3 - 1)
              INSERT INTO shifts(id, user_id, device_id, opened_at, opening_cash, closed_at, expected_cash,
                                 counted_cash, notes)
              SELECT 'sh-' || (i % 3) || '-' || (i / 3), 'u-' || ((i % 3) * 2 + (i / 3) % 2), 'device-' || (i % 3),
                     strftime('%Y-%m-%dT%H:%M:%fZ', ?2 + (i / 3) * 43200, 'unixepoch'), 500000,
                     CASE WHEN i / 3 = ?1 - 1 AND i % 3 = 0 THEN NULL
                          ELSE strftime('%Y-%m-%dT%H:%M:%fZ', ?2 + (i / 3) * 43200 + 43199, 'unixepoch') END,
                     CASE WHEN i / 3 = ?1 - 1 AND i % 3 = 0 THEN NULL ELSE 900000 END,
                     CASE WHEN i / 3 = ?1 - 1 AND i % 3 = 0 THEN NULL ELSE 899000 END, NULL
              FROM n)",
           kHalfDays, start);
    // Bill i is made at start + i * year / kSales on computer i % 3, in that computer's shift.
    db.run(R"(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1),
              b(i, t, d) AS (SELECT i, ?2 + CAST(i * (?3 * 43200.0) / ?1 AS INTEGER), i % 3 FROM n)
              INSERT INTO sales(id, invoice_no, customer_id, user_id, shift_id, device_id, status, subtotal,
                                line_discount, bill_discount, rounding, total, cost_total, created_at)
              SELECT printf('%08x-0000-7000-8000-%012x', t, i), 'C' || d || '-' || printf('%06d', i), NULL,
                     'u-' || (d * 2 + ((t - ?2) / 43200) % 2), 'sh-' || d || '-' || ((t - ?2) / 43200),
                     'device-' || d, CASE WHEN i % 100 = 7 THEN 'voided' ELSE 'completed' END,
                     10000 + i % 5000, 0, 0, 0, 10000 + i % 5000, 6000.0,
                     strftime('%Y-%m-%dT%H:%M:%fZ', t, 'unixepoch')
              FROM b)",
           kSales, start, kHalfDays);
    // 70% cash, 15% card, 15% card and cash.
    db.run(R"(INSERT INTO sale_payments(id, sale_id, method, amount, tendered, reference)
              SELECT 'p1' || substr(id, 3), id, CASE WHEN rowid % 20 < 14 THEN 'cash' ELSE 'card' END,
                     CASE WHEN rowid % 20 >= 17 THEN total - 2000 ELSE total END,
                     CASE WHEN rowid % 20 < 14 THEN total + 500 ELSE NULL END, NULL
              FROM sales)");
    db.run(R"(INSERT INTO sale_payments(id, sale_id, method, amount, tendered, reference)
              SELECT 'p2' || substr(id, 3), id, 'cash', 2000, 2000, NULL FROM sales WHERE rowid % 20 >= 17)");
    db.run(R"(INSERT INTO sale_returns(id, return_no, sale_id, customer_id, user_id, reason, refund_method, total,
                                      approved_by, created_at)
              SELECT 'r' || substr(id, 2), 'C1-R' || printf('%05d', rowid / 50), id, NULL, user_id, 'Changed mind',
                     CASE WHEN rowid % 10 < 7 THEN 'cash' ELSE 'card' END, 3000, NULL,
                     strftime('%Y-%m-%dT%H:%M:%fZ', created_at, '+60 seconds')
              FROM sales WHERE rowid % 50 = 0 LIMIT ?1)",
           kReturns);
    db.run(R"(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
              INSERT INTO cash_movements(id, shift_id, kind, amount, ref_type, ref_id, note, user_id, created_at)
              SELECT 'm-' || i, 'sh-' || (i % 3) || '-' || (i * ?2 / ?1),
                     CASE i % 3 WHEN 0 THEN 'customer_payment' WHEN 1 THEN 'supplier_payment' ELSE 'expense' END,
                     CASE i % 3 WHEN 0 THEN 50000 ELSE -20000 END, 'customer', 'c-1', NULL, 'u-0',
                     strftime('%Y-%m-%dT%H:%M:%fZ', ?3 + (i * ?2 / ?1) * 43200 + 600, 'unixepoch')
              FROM n)",
           kMovements, kHalfDays, start);
    db.run(R"(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
              INSERT INTO expenses(id, date, category, description, amount, paid_from, shift_id, user_id,
                                   created_at, updated_at)
              SELECT 'e-' || i, date(?2 + CAST(i * (?3 * 43200.0) / ?1 AS INTEGER), 'unixepoch'), 'Supplies', 'item ' || i, 10000 + i,
                     CASE WHEN i % 2 = 0 THEN 'cash' ELSE 'bank' END, NULL, 'u-' || (i % 6),
                     strftime('%Y-%m-%dT%H:%M:%fZ', ?2 + CAST(i * (?3 * 43200.0) / ?1 AS INTEGER), 'unixepoch'),
                     strftime('%Y-%m-%dT%H:%M:%fZ', ?2 + CAST(i * (?3 * 43200.0) / ?1 AS INTEGER), 'unixepoch')
              FROM n)",
           kExpenses, start, kHalfDays);
    long_shift = "sh-long";
    db.run("INSERT INTO shifts(id, user_id, device_id, opened_at, opening_cash) VALUES (?1, 'u-3', 'device-0', "
           "strftime('%Y-%m-%dT%H:%M:%fZ', ?2, 'unixepoch'), 0)",
           long_shift, start + (kHalfDays - 60) * 43200);
    db.exec("DELETE FROM sync_mute");
    db.exec("COMMIT");
    open_shift = "sh-0-" + std::to_string(kHalfDays - 1);
    open_user = "u-" + std::to_string((kHalfDays - 1) % 2);
    month = db.opt_text("SELECT substr(date, 1, 7) FROM expenses WHERE id = 'e-1500'").value_or("");
  }
};

const TillYear& till_year() {
  static TillYear year;
  return year;
}

// The command table over the year's file as computer "device-0".
struct Till {
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> state;
  explicit Till(const std::string& shift_id) {
    const TillYear& year = till_year();
    db::Db db = db::Db::open(year.path);
    db::configure_main_connection(db);
    state = std::make_shared<AppState>("device-0", year.dir.path(), year.path, std::make_shared<SyncWake>(),
                                       std::move(db));
    registry.set(state);
    register_shift_commands(table);
    Session s;
    s.user_id = year.open_user;
    s.name = "Cashier";
    s.role_name = "Owner";
    s.shift_id = shift_id;
    set_session(*state, s);
  }
  Json call(const char* name, const Json& args = Json::object()) {
    return call_ok(table, name, args);
  }
};

void BM_CurrentShiftYearOfData(benchmark::State& st) {
  Till till(till_year().open_shift);
  int64_t bills = till.call("current_shift")["bills"];
  for (auto _ : st) benchmark::DoNotOptimize(till.call("current_shift"));
  st.counters["bills"] = static_cast<double>(bills);
}
BENCHMARK(BM_CurrentShiftYearOfData)->Unit(benchmark::kMicrosecond);

// A shift nobody closed for thirty days: its bills are looked for among every
// bill since it opened.
void BM_CurrentShiftOpenThirtyDays(benchmark::State& st) {
  Till till(till_year().long_shift);
  for (auto _ : st) benchmark::DoNotOptimize(till.call("current_shift"));
}
BENCHMARK(BM_CurrentShiftOpenThirtyDays)->Unit(benchmark::kMicrosecond);

// The sales shop: one shift a day for the cashier and every bill of the year,
// with its lines, on the one computer. Argument 0: the shift the cashier just
// opened; 1: the day's shift before it, with its full day of bills.
void BM_CurrentShiftSalesShop(benchmark::State& st) {
  const BigShop& shop = big_sales_shop();
  db::Db db = db::Db::open(shop.db_path);
  db::configure_main_connection(db);
  Session cashier = load_session(db, shop.sales.cashier_id);
  cashier.shift_id = st.range(0) == 0 ? std::optional<std::string>(shop.sales.open_shift_id)
                                      : db.opt_text("SELECT id FROM shifts WHERE closed_at IS NOT NULL "
                                                    "ORDER BY opened_at DESC LIMIT 1");
  StateRegistry registry;
  CommandTable table{registry};
  auto state = std::make_shared<AppState>(shop.sales.device_id, shop.db_path.parent_path(), shop.db_path,
                                          std::make_shared<SyncWake>(), std::move(db));
  registry.set(state);
  register_shift_commands(table);
  set_session(*state, cashier);
  Reply first = table.call("current_shift", Json::object());
  if (!first.ok) {
    st.SkipWithError(first.value.dump().c_str());
    return;
  }
  for (auto _ : st) benchmark::DoNotOptimize(table.call("current_shift", Json::object()));
  st.counters["bills"] = static_cast<double>(first.value["bills"].get<int64_t>());
}
BENCHMARK(BM_CurrentShiftSalesShop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LastClosingCashYearOfShifts(benchmark::State& st) {
  Till till(till_year().open_shift);
  for (auto _ : st) benchmark::DoNotOptimize(till.call("last_closing_cash"));
}
BENCHMARK(BM_LastClosingCashYearOfShifts)->Unit(benchmark::kMicrosecond);

void BM_ListExpensesOneMonth(benchmark::State& st) {
  Till till(till_year().open_shift);
  Json args = {{"month", till_year().month}};
  size_t rows = till.call("list_expenses", args).size();
  for (auto _ : st) benchmark::DoNotOptimize(till.call("list_expenses", args));
  st.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListExpensesOneMonth)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tillane::bench
