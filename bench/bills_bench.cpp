// Sales history and returns on the generated big shop with a year of bills
// (200,000 bills, about 1,000,000 lines, payments, some serials, customers
// and returns), through the command table as the interface calls them. The
// bills are written into a copy of the catalogue so the other benchmarks
// keep theirs. Each benchmark reports the median and the worst call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include <unistd.h>

#include "app/command_table.h"
#include "app/commands.h"
#include "catalogue_gen.h"
#include "db/clock.h"
#include "db/connection.h"
#include "svc/setup/permissions.h"

namespace tillane::bench {
namespace {

constexpr int kBills = 200000;
constexpr int kDays = 365;

struct BillsShop {
  std::filesystem::path db_path;
  std::vector<std::string> days;        // local dates with bills, oldest first
  std::vector<std::string> return_bills; // recent bills with three lines of two or more units
  std::vector<std::vector<std::string>> return_lines;
};

std::string local_day(SysTime t) { return local_date(t); }

BillsShop make_bills_shop() {
  const BigShop& big = big_shop();
  BillsShop out;
  out.db_path = std::filesystem::temp_directory_path() / ("tillane-bills-" + std::to_string(::getpid()) + ".db");
  std::filesystem::copy_file(big.db_path, out.db_path, std::filesystem::copy_options::overwrite_existing);
  auto t0 = std::chrono::steady_clock::now();
  db::Db db = db::Db::open(out.db_path);
  db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA foreign_keys=OFF;");
  std::mt19937 rng(20250311);
  SysTime now = std::chrono::system_clock::now();
  std::string now_s = format_utc_rfc3339(now);

  db.exec("BEGIN");
  db.exec("INSERT INTO sync_mute VALUES (1)");
  db.run("INSERT INTO roles (id, name, is_system, permissions, created_at, updated_at) VALUES ('role-owner', 'Owner', 1, "
         "'{}', ?1, ?1)", now_s);
  db.run("INSERT INTO users (id, name, role_id, pin_hash, active, created_at, updated_at) VALUES ('bench-user', "
         "'Bench', 'role-owner', 'x', 1, ?1, ?1)", now_s);
  std::vector<std::string> customers;
  auto cust = db.prepare("INSERT INTO customers (id, name, phone, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)");
  const char* first[] = {"Ayesha", "Bilal", "Hina", "Imran", "Sana", "Usman", "Zara", "Kamran", "Nadia", "Farhan"};
  const char* last[] = {"Khan", "Ahmed", "Malik", "Butt", "Sheikh", "Qureshi", "Raza", "Iqbal", "Chaudhry", "Mirza"};
  for (int i = 0; i < 5000; ++i) {
    std::string id = new_id();
    char phone[16];
    std::snprintf(phone, sizeof phone, "0300%07d", i * 37 % 10000000);
    cust.bind_all(id, std::string(first[i % 10]) + " " + last[(i / 10) % 10] + " " + std::to_string(i), phone, now_s);
    cust.run();
    cust.reset();
    customers.push_back(std::move(id));
  }
  struct Batch {
    std::string id, product;
  };
  std::vector<Batch> batches;
  {
    auto st = db.prepare("SELECT id, product_id FROM batches WHERE rowid % 5 = 0");
    while (st.step()) batches.push_back({st.text(0), st.text(1)});
  }

  auto sale = db.prepare(
      "INSERT INTO sales (id, invoice_no, customer_id, user_id, device_id, status, subtotal, line_discount, "
      "bill_discount, rounding, total, created_at) VALUES (?1, ?2, ?3, 'bench-user', 'bench', ?4, ?5, 0, ?6, ?7, ?8, ?9)");
  auto line = db.prepare(
      "INSERT INTO sale_lines (id, sale_id, product_id, unit_name, unit_factor, qty, unit_price, discount, total, sort, "
      "serials) VALUES (?1, ?2, ?3, 'Tablet', 1, ?4, ?5, 0, ?6, ?7, ?8)");
  auto lb = db.prepare("INSERT INTO sale_line_batches (sale_line_id, batch_id, qty_base) VALUES (?1, ?2, ?3)");
  auto pay = db.prepare("INSERT INTO sale_payments (id, sale_id, method, amount, tendered) VALUES (?1, ?2, ?3, ?4, ?5)");
  auto ret = db.prepare(
      "INSERT INTO sale_returns (id, return_no, sale_id, customer_id, user_id, reason, refund_method, total, created_at) "
      "VALUES (?1, ?2, ?3, ?4, 'bench-user', 'Not needed', 'cash', ?5, ?6)");
  auto rline = db.prepare(
      "INSERT INTO sale_return_lines (id, return_id, sale_line_id, product_id, batch_id, qty_base, amount) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6)");
  std::uniform_int_distribution<int> nlines(1, 9), qty(1, 6), price(500, 50000), pick_batch(0, batches.size() - 1),
      pick_cust(0, customers.size() - 1), pct(0, 99);
  SysTime start = now - std::chrono::hours(24 * kDays);
  std::string last_day;
  int returns = 0;
  for (int i = 0; i < kBills; ++i) {
    SysTime at = start + std::chrono::milliseconds(static_cast<int64_t>(i) * (int64_t(kDays) * 86400000 / kBills));
    std::string id = new_id(), created = format_utc_rfc3339(at);
    char inv[24];
    std::snprintf(inv, sizeof inv, "C1-%06d", i + 1);
    std::optional<std::string> customer;
    if (pct(rng) < 30) customer = customers[pick_cust(rng)];
    struct L {
      std::string id, product, batch;
      int64_t qty, total;
    };
    std::vector<L> ls;
    int64_t subtotal = 0;
    int n = nlines(rng);
    bool recent = i >= kBills - 20000;
    if (recent && n < 3) n = 3;
    for (int k = 0; k < n; ++k) {
      const Batch& b = batches[pick_batch(rng)];
      int64_t q = recent && k < 3 ? 2 + qty(rng) : qty(rng);
      int64_t p = price(rng);
      ls.push_back({new_id(), b.product, b.id, q, q * p});
      subtotal += q * p;
    }
    int64_t discount = pct(rng) < 10 ? subtotal / 20 : 0;
    int64_t rounding = -((subtotal - discount) % 100);
    int64_t total = subtotal - discount + rounding;
    bool voided = pct(rng) < 1;
    sale.bind_all(id, std::string(inv), customer, voided ? "voided" : "completed", subtotal, discount, rounding, total,
                  created);
    sale.run();
    sale.reset();
    for (int k = 0; k < n; ++k) {
      std::optional<std::string> serials;
      if (pct(rng) < 2) serials = "IMEI35" + std::to_string(100000000 + i) + std::to_string(k);
      line.bind_all(ls[k].id, id, ls[k].product, ls[k].qty, ls[k].total / ls[k].qty, ls[k].total, k, serials);
      line.run();
      line.reset();
      lb.bind_all(ls[k].id, ls[k].batch, ls[k].qty);
      lb.run();
      lb.reset();
    }
    if (customer && pct(rng) < 20) {
      pay.bind_all(new_id(), id, "account", total, nullptr);
    } else if (pct(rng) < 25) {
      pay.bind_all(new_id(), id, "card", total / 2, nullptr);
      pay.run();
      pay.reset();
      pay.bind_all(new_id(), id, "cash", total - total / 2, total - total / 2 + 500);
    } else {
      pay.bind_all(new_id(), id, "cash", total, (total / 1000 + 1) * 1000);
    }
    pay.run();
    pay.reset();
    if (!recent && pct(rng) < 2) {
      std::string rid = new_id();
      char no[24];
      std::snprintf(no, sizeof no, "C1-R%05d", ++returns);
      ret.bind_all(rid, std::string(no), id, customer, ls[0].total / ls[0].qty, created);
      ret.run();
      ret.reset();
      rline.bind_all(new_id(), rid, ls[0].id, ls[0].product, ls[0].batch, ls[0].total / ls[0].qty);
      rline.run();
      rline.reset();
    }
    if (recent && !voided && out.return_bills.size() < 15000) {
      out.return_bills.push_back(id);
      out.return_lines.push_back({ls[0].id, ls[1].id, ls[2].id});
    }
    std::string day = local_day(at);
    if (day != last_day) out.days.push_back(last_day = day);
  }
  db.run("INSERT INTO settings (key, value) VALUES ('seq.return', ?1), ('seq.invoice', ?2)", std::to_string(returns),
         std::to_string(kBills));
  db.exec("DELETE FROM sync_mute");
  db.exec("COMMIT");
  db.exec("ANALYZE");
  auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "generated %d bills (%d returns) in %.1f s at %s\n", kBills, returns, secs, out.db_path.c_str());
  static const std::string kept = out.db_path.string();
  std::atexit([] {
    if (std::getenv("TILLANE_BENCH_KEEP_DB")) return;
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(kept + suffix, ec);
  });
  return out;
}

const BillsShop& bills_shop() {
  static BillsShop shop = make_bills_shop();
  return shop;
}

struct Till {
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> state;
  Till() {
    const BillsShop& shop = bills_shop();
    db::Db db = db::Db::open(shop.db_path);
    db::configure_main_connection(db);
    state = std::make_shared<AppState>("bench", shop.db_path.parent_path(), shop.db_path, std::make_shared<SyncWake>(),
                                       std::move(db));
    registry.set(state);
    register_all_commands(table);
    Session s;
    s.user_id = "bench-user";
    s.name = "Bench";
    s.role_name = "Owner";
    set_session(*state, s);
  }
  Json call(const char* name, const Json& args) {
    Reply r = table.call(name, args);
    if (!r.ok) throw std::runtime_error(std::string(name) + ": " + r.value.dump());
    return r.value;
  }
};

Till& till() {
  static Till t;
  return t;
}

// Times each call; reports the median and the worst in milliseconds.
template <class F>
void timed(benchmark::State& state, F fn) {
  std::vector<double> ms;
  size_t i = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    fn(i++);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
}

// One full local day (about 550 bills), as the history screen opens on it.
void BM_ListSalesOneDay(benchmark::State& state) {
  Till& t = till();
  const auto& days = bills_shop().days;
  size_t rows = 0;
  timed(state, [&](size_t i) {
    const std::string& d = days[days.size() / 2 + i % 60];
    rows += t.call("list_sales", {{"filter", {{"from", d}, {"to", d}}}})["rows"].size();
  });
  state.counters["rows"] = static_cast<double>(rows) / state.iterations();
}
BENCHMARK(BM_ListSalesOneDay)->Unit(benchmark::kMillisecond);

// A text search over the last 30 days, one text per run: a customer name,
// part of an invoice number, whole rupees, a text that matches nothing (every
// test runs, the serial one included) and part of a serial.
const char* kSearchTexts[] = {"ayesha", "C1-1999", "250", "zzq9", "IMEI35"};

void BM_ListSalesSearch30Days(benchmark::State& state) {
  Till& t = till();
  const auto& days = bills_shop().days;
  const std::string& from = days[days.size() - 30];
  const std::string& to = days.back();
  const char* text = kSearchTexts[state.range(0)];
  state.SetLabel(text);
  size_t count = 0;
  timed(state, [&](size_t) {
    count = t.call("list_sales", {{"filter", {{"from", from}, {"to", to}, {"q", text}}}})["count"].get<size_t>();
  });
  state.counters["count"] = static_cast<double>(count);
}
BENCHMARK(BM_ListSalesSearch30Days)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A return of one unit from each of three lines of a recent bill, refunded in cash.
void BM_CreateReturn3Lines(benchmark::State& state) {
  Till& t = till();
  const BillsShop& shop = bills_shop();
  timed(state, [&](size_t i) {
    size_t k = i % shop.return_bills.size();
    Json lines = Json::array();
    for (const auto& l : shop.return_lines[k]) lines.push_back({{"saleLineId", l}, {"qtyBase", 1}});
    t.call("create_return_cmd", {{"input",
                                  {{"saleId", shop.return_bills[k]}, {"lines", lines}, {"reason", "Not needed"},
                                   {"refundMethod", "original"}}}});
  });
}
BENCHMARK(BM_CreateReturn3Lines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tillane::bench
