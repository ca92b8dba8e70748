// Sales history and returns on the generated sales shop (the 100,000-product
// catalogue with a year of 200,000 bills, 1,000,000 lines, customers, returns
// and shifts), through the command table as the interface calls them. Each
// benchmark reports the median and the worst call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "bench_support.h"
#include "app/command_table.h"
#include "wiring.h"
#include "catalogue_gen.h"
#include "db/clock.h"
#include "db/connection.h"
#include "db/extra_indexes.h"
#include "svc/setup/permissions.h"

namespace tillane::bench {
namespace {

// Local days of the year of bills, and recent bills with three or more lines
// for the returns benchmark (each used once).
struct BillsShop {
  std::vector<std::string> days;  // oldest first
  std::vector<std::string> return_bills;
  std::vector<std::vector<std::string>> return_lines;
};

const BillsShop& bills_shop() {
  static BillsShop shop = [] {
    const BigShop& big = big_sales_shop();
    BillsShop out;
    db::Db db = db::Db::open(big.db_path);
    auto first = db.opt_text("SELECT MIN(created_at) FROM sales");
    SysTime t = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
    for (SysTime end = std::chrono::system_clock::now(); t <= end; t += std::chrono::hours(24))
      out.days.push_back(local_date(t));
    if (first && out.days.front() < first->substr(0, 10)) out.days.erase(out.days.begin());
    auto st = db.prepare(R"sql(
SELECT l.sale_id, GROUP_CONCAT(l.id) FROM sale_lines l
WHERE l.sale_id IN (SELECT id FROM sales WHERE status = 'completed' ORDER BY created_at DESC LIMIT 20000)
  AND NOT EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_id = l.sale_id)
GROUP BY l.sale_id HAVING COUNT(*) >= 3)sql");
    while (st.step()) {
      std::string ids = st.text(1);
      std::vector<std::string> lines;
      for (size_t at = 0; lines.size() < 3;) {
        size_t comma = ids.find(',', at);
        lines.push_back(ids.substr(at, comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      out.return_bills.push_back(st.text(0));
      out.return_lines.push_back(std::move(lines));
    }
    return out;
  }();
  return shop;
}

struct Till {
  StateRegistry registry;
  CommandTable table{registry};
  std::shared_ptr<AppState> state;
  Till() {
    const BigShop& shop = big_sales_shop();
    bills_shop();
    db::Db db = db::Db::open(shop.db_path);
    db::configure_main_connection(db);
    db::ensure_extra_indexes(db);  // as the program does at every open
    state = std::make_shared<AppState>(shop.sales.device_id, shop.db_path.parent_path(), shop.db_path,
                                       std::make_shared<SyncWake>(), std::move(db));
    registry.set(state);
    register_all_commands(table);
    Session s;
    s.user_id = shop.sales.owner_id;
    s.name = "Bench";
    s.role_name = "Owner";
    set_session(*state, s);
  }
  Json call(const char* name, const Json& args) {
    return call_ok(table, name, args);
  }
};

Till& till() {
  static Till t;
  return t;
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

// A text search over the last 30 days, one text per run: customer names,
// part of an invoice number, whole rupees, a text that matches nothing (every
// test runs, the serial one included) and a phone prefix of every customer.
const char* kSearchTexts[] = {"customer 12", "-1999", "250", "zzq9", "0310000"};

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
  static size_t next = 0;  // each bill once, across runs
  timed(state, [&](size_t) {
    if (next >= shop.return_bills.size()) throw std::runtime_error("no bills left to return from");
    size_t k = next++;
    Json lines = Json::array();
    for (const auto& l : shop.return_lines[k]) lines.push_back({{"saleLineId", l}, {"qtyBase", 1}});
    t.call("create_return_cmd", {{"input",
                                  {{"saleId", shop.return_bills[k]}, {"lines", lines}, {"reason", "Not needed"},
                                   {"refundMethod", "original"}}}});
  });
}
BENCHMARK(BM_CreateReturn3Lines)->Unit(benchmark::kMillisecond);

// A request of 30,000 entries that name no line of the bill: the entries are
// merged per line before the first one is looked up and refused.
void BM_CreateReturnLongRequest(benchmark::State& state) {
  Till& t = till();
  const BillsShop& shop = bills_shop();
  if (shop.return_bills.empty()) throw std::runtime_error("no bills to return from");
  Json lines = Json::array();
  for (int k = 0; k < 30000; ++k) lines.push_back({{"saleLineId", "line-" + std::to_string(k)}, {"qtyBase", 1}});
  Json args = {{"input",
                {{"saleId", shop.return_bills.back()}, {"lines", lines}, {"reason", "Not needed"},
                 {"refundMethod", "cash"}}}};
  timed(state, [&](size_t) {
    if (t.table.call("create_return_cmd", args).ok) throw std::runtime_error("the request was not refused");
  });
}
BENCHMARK(BM_CreateReturnLongRequest)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tillane::bench
