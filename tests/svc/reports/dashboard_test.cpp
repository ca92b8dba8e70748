#include <gtest/gtest.h>

#include <algorithm>

#include "svc/reports/report_fixture.h"

namespace tillane::testing {
namespace {

class Dashboard : public ::testing::Test, public ReportShop {};

std::vector<int64_t> hours_of(const Json& a) {
  std::vector<int64_t> out;
  for (const auto& v : a) out.push_back(v.get<int64_t>());
  return out;
}

std::vector<int64_t> hours_with(std::initializer_list<std::pair<int, int64_t>> at) {
  std::vector<int64_t> out(24, 0);
  for (auto [h, v] : at) out[static_cast<size_t>(h)] = v;
  return out;
}

TEST_F(Dashboard, TodayAgainstTheFourPreviousSameWeekdays) {
  // Calpol tablets are Rs 1 (100 paisa) at a cost of 0.6 paisa each.
  Json last_monday = sell({{calpol, 100}}, karachi(2025, 3, 3, 9, 15));
  sell({{calpol, 60}}, karachi(2025, 3, 3, 14, 10));
  sell({{calpol, 7}}, karachi(2025, 3, 4, 0, 0, 30));   // Tuesday just after midnight: Monday in UTC
  sell({{calpol, 11}}, karachi(2025, 2, 23, 23, 59));   // the Sunday before the Monday without sales
  sell({{calpol, 30}}, karachi(2025, 2, 17, 14, 40));
  sell({{calpol, 90}}, karachi(2025, 2, 17, 23, 59));   // Tuesday in UTC, Monday here
  sell({{calpol, 30}}, karachi(2025, 2, 10, 0, 20));    // Sunday in UTC
  sell({{calpol, 500}}, karachi(2025, 2, 3, 10, 0));    // five weeks back: not typical
  sell({{calpol, 40}}, karachi(2025, 3, 9, 23, 59));    // yesterday, late
  sell({{calpol, 5}}, karachi(2025, 3, 10, 0, 10));
  sell({{calpol, 20}}, karachi(2025, 3, 10, 13, 0));
  sell({{calpol, 3}}, karachi(2025, 3, 10, 14, 29));
  // Ten tablets of last Monday's bill come back today.
  EXPECT_EQ(give_back(last_monday, 0, 10), 1000);

  Json d = dashboard();
  EXPECT_EQ(keys(d), (std::vector<std::string>{
                         "today", "sales", "returns", "returnCount", "profit", "bills", "typicalByNow", "typicalTotal",
                         "typicalDays", "hourNow", "hourlyToday", "hourlyTypical", "top", "latest", "expired",
                         "expiredCount", "d30Count", "d30Value", "lowCount", "outCount", "ordersDue", "refills", "payables",
                         "payablesTotal", "payablesDue7", "receivables", "receivablesTotal", "stockValue",
                         "expensesMonth", "cashExpected", "products", "weekday"}));
  EXPECT_EQ(d["today"], "2025-03-10");
  EXPECT_EQ(d["weekday"], "Mon");
  EXPECT_EQ(d["sales"], 2800);
  EXPECT_EQ(d["bills"], 3);
  EXPECT_EQ(d["returns"], 1000);
  EXPECT_EQ(d["returnCount"], 1);
  // 2800 − 1000 − (28 × 0.6 − 10 × 0.6) = 1789.2: the returned tablets leave the cost at their batch's cost.
  EXPECT_EQ(d["profit"], 1789);
  EXPECT_DOUBLE_EQ(d["hourNow"].get<double>(), 14.5);
  EXPECT_EQ(hours_of(d["hourlyToday"]), hours_with({{0, 500}, {13, 2000}, {14, 300}}));
  // Three of the four Mondays had sales (24 February had none), so each hour is their sum ÷ 3.
  EXPECT_EQ(d["typicalDays"], 3);
  EXPECT_EQ(hours_of(d["hourlyTypical"]), hours_with({{0, 1000}, {9, 3333}, {14, 3000}, {23, 3000}}));
  // Hours 0 to 13 (1000 + 3333.3) and half of hour 14 (1500).
  EXPECT_EQ(d["typicalByNow"], 5833);
  EXPECT_EQ(d["typicalTotal"], 10333);

  ASSERT_EQ(d["top"].size(), 1u);
  EXPECT_EQ(d["top"][0], (Json{{"productId", calpol}, {"name", "Calpol 500mg"}, {"generic", "Paracetamol"},
                               {"qtyBase", 28}, {"baseUnit", "Tablet"}, {"revenue", 2800}}));
  // The six newest bills of any day, newest first.
  ASSERT_EQ(d["latest"].size(), 6u);
  std::vector<int64_t> totals;
  for (const auto& b : d["latest"]) totals.push_back(b["total"]);
  EXPECT_EQ(totals, (std::vector<int64_t>{300, 2000, 500, 4000, 700, 6000}));
  EXPECT_EQ(keys(d["latest"][0]),
            (std::vector<std::string>{"id", "invoiceNo", "createdAt", "customerName", "items", "total", "methods"}));
  EXPECT_EQ(d["latest"][0]["createdAt"], "2025-03-10T09:29:00.000Z");
  EXPECT_EQ(d["latest"][0]["customerName"], nullptr);
  EXPECT_EQ(d["latest"][0]["items"], 1);
  EXPECT_EQ(d["latest"][0]["methods"], "cash");

  // At 00:20 the typical day so far is a third of hour 0.
  at(karachi(2025, 3, 10, 0, 20));
  d = dashboard();
  EXPECT_EQ(d["typicalByNow"], 333);
  EXPECT_DOUBLE_EQ(d["hourNow"].get<double>(), 20.0 / 60.0);
  // The return was made at 14:30 today, so it still counts, and so does every bill of the day.
  EXPECT_EQ(d["sales"], 2800);

  // A Monday with no sales on the four before it: nothing typical.
  at(karachi(2025, 1, 27, 11, 0));
  d = dashboard();
  EXPECT_EQ(d["typicalDays"], 0);
  EXPECT_EQ(d["typicalByNow"], 0);
  EXPECT_EQ(d["typicalTotal"], 0);
  EXPECT_EQ(hours_of(d["hourlyTypical"]), hours_with({}));
  EXPECT_EQ(d["sales"], 0);
  EXPECT_EQ(d["profit"], 0);
}

TEST_F(Dashboard, TwoWeeksOfHistoryDivideByTwo) {
  sell({{calpol, 41}}, karachi(2025, 3, 3, 10, 5));
  sell({{calpol, 20}}, karachi(2025, 2, 17, 10, 50));
  Json d = dashboard();
  EXPECT_EQ(d["typicalDays"], 2);
  // 6100 ÷ 2 = 3050 in hour 10.
  EXPECT_EQ(hours_of(d["hourlyTypical"]), hours_with({{10, 3050}}));
  EXPECT_EQ(d["typicalTotal"], 3050);
  EXPECT_EQ(d["typicalByNow"], 3050);
  EXPECT_EQ(d["hourlyToday"], Json(std::vector<int64_t>(24, 0)));
}

TEST_F(Dashboard, HoursFollowTheLocalClockInEveryZone) {
  struct Case {
    const char* zone;
    SysTime now;
    std::vector<std::pair<SysTime, int64_t>> bills;  // UTC time, tablets
    std::vector<int64_t> today, typical;
  };
  using namespace std::chrono;
  auto at_utc = [](int m, int d, int h, int mi) { return utc(2025, m, d, h, mi, 0); };
  const std::vector<Case> cases = {
      // Half an hour and three quarters ahead of the hour: 10:50 local is hour 10.
      {"Asia/Kolkata", at_utc(3, 10, 12, 0), {{at_utc(3, 10, 5, 20), 3}, {at_utc(3, 10, 4, 20), 1}},
       hours_with({{9, 100}, {10, 300}}), hours_with({})},
      {"Asia/Kathmandu", at_utc(3, 11, 12, 0), {{at_utc(3, 11, 5, 5), 3}, {at_utc(3, 11, 5, 14), 2}},
       hours_with({{10, 500}, {11, 0}}), hours_with({})},
      // The clocks go forward at 01:00 UTC on 30 March in London: 01:30 UTC is 02:30 local.
      {"Europe/London", at_utc(3, 30, 12, 0),
       {{at_utc(3, 30, 0, 30), 1}, {at_utc(3, 30, 1, 30), 2}, {at_utc(3, 23, 1, 30), 4}, {at_utc(3, 29, 23, 30), 8}},
       hours_with({{0, 100}, {2, 200}}), hours_with({{1, 400}})},
  };
  // Each case on a day of its own.
  for (const auto& c : cases) {
    ZoneFor zone(c.zone);
    for (const auto& [t, qty] : c.bills) sell({{calpol, qty}}, t);
    at(c.now);
    Json d = dashboard();
    EXPECT_EQ(hours_of(d["hourlyToday"]), c.today) << c.zone;
    EXPECT_EQ(hours_of(d["hourlyTypical"]), c.typical) << c.zone;
  }
}

// A bill's hour comes from its stored time whatever form that time takes:
// the fraction of a second is dropped, never rounded, and a time written
// by another program in another form lands where SQLite reads it.
TEST_F(Dashboard, HoursOfBillsWhateverTheFormOfTheirTime) {
  struct Case {
    const char* stored;
    int hour;  // Karachi, UTC+5
  };
  const Case cases[] = {
      {"2025-03-10T04:15:00.000Z", 9},
      {"2025-03-10T05:59:59.999Z", 10},
      {"2025-03-10T06:00:00Z", 11},
      {"2025-03-10T12:59:59+05:00", 12},
      {"2025-03-10 08:30:00", 13},
  };
  for (const Case& c : cases) {
    Json bill = sell({{calpol, 1}});
    auto db = state.lock_db();
    db->run("UPDATE sales SET created_at = ?2 WHERE id = ?1", bill["id"].get<std::string>(), std::string(c.stored));
  }
  Json d = dashboard();
  std::vector<int64_t> want(24, 0);
  for (const Case& c : cases) want[static_cast<size_t>(c.hour)] += 100;
  EXPECT_EQ(hours_of(d["hourlyToday"]), want);
}

// The six best sellers of the day: a product whose row is gone takes no
// place, and equal revenues keep the order of the products' ids.
TEST_F(Dashboard, BestSellersAreSixProductsThatStillHaveARow) {
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    ids.push_back(product("Item " + std::to_string(i), 100));
    stock(ids.back(), "B1", 100, 0.5, "2026-12-31");
  }
  std::vector<std::string> by_id = ids;
  std::sort(by_id.begin(), by_id.end());
  // by_id[0] sells most, then by_id[1..7] equally.
  sell({{by_id[0], 9}});
  for (size_t i = 1; i < by_id.size(); ++i) sell({{by_id[i], 2}});
  {
    auto db = state.lock_db();
    db->exec("PRAGMA foreign_keys = OFF;");
    db->run("DELETE FROM product_units WHERE product_id = ?1", by_id[2]);
    db->run("DELETE FROM products WHERE id = ?1", by_id[2]);
    db->exec("PRAGMA foreign_keys = ON;");
  }
  Json top = dashboard()["top"];
  std::vector<std::string> got;
  for (const auto& r : top) got.push_back(r["productId"]);
  EXPECT_EQ(got, (std::vector<std::string>{by_id[0], by_id[1], by_id[3], by_id[4], by_id[5], by_id[6]}));
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(top[0]["revenue"], 900);
  EXPECT_EQ(top[0]["qtyBase"], 9);
}

TEST_F(Dashboard, ADayRunsFromItsFirstInstantWhenTheClocksChangeAtMidnight) {
  // Havana goes back from 01:00 to 00:00 on 1 November 2026: 00:30 comes
  // first at UTC−4 (04:30 UTC), then at UTC−5 (05:30 UTC). Both are 1 November.
  // Santiago jumps from 00:00 to 01:00 on 6 September 2026: that day starts at
  // 01:00, 04:00 UTC.
  struct Case {
    const char* zone;
    const char* day;
    SysTime now;
    std::vector<std::pair<SysTime, int64_t>> bills;  // UTC time, tablets
    int64_t sales, bills_today, day_before;
    std::vector<int64_t> today;
  };
  using namespace std::chrono;
  const std::vector<Case> cases = {
      {"America/Havana", "2026-11-01", utc(2026, 11, 1, 17, 0, 0),
       {{utc(2026, 11, 1, 3, 59, 0), 1}, {utc(2026, 11, 1, 4, 30, 0), 2}, {utc(2026, 11, 1, 5, 30, 0), 4},
        {utc(2026, 11, 2, 5, 0, 0), 8}},
       600, 2, 100, hours_with({{0, 600}})},
      {"America/Santiago", "2026-09-06", utc(2026, 9, 6, 15, 0, 0),
       {{utc(2026, 9, 6, 3, 59, 59), 1}, {utc(2026, 9, 6, 4, 0, 0), 2}, {utc(2026, 9, 7, 3, 0, 0), 8}},
       200, 1, 100, hours_with({{1, 200}})},
  };
  for (const auto& c : cases) {
    ZoneFor zone(c.zone);
    for (const auto& [t, qty] : c.bills) sell({{calpol, qty}}, t);
    at(c.now);
    Json d = dashboard();
    EXPECT_EQ(d["today"], c.day) << c.zone;
    EXPECT_EQ(d["sales"], c.sales) << c.zone;
    EXPECT_EQ(d["bills"], c.bills_today) << c.zone;
    EXPECT_EQ(hours_of(d["hourlyToday"]), c.today) << c.zone;
    // The reports and the sales list divide the days the same way.
    Reply r = report("sales", c.day, c.day);
    EXPECT_EQ(r.value["sales"], c.sales) << c.zone;
    EXPECT_EQ(r.value["bills"], c.bills_today) << c.zone;
    Json listed = ok("list_sales", {{"filter", {{"from", c.day}, {"to", c.day}}}});
    EXPECT_EQ(listed["rows"].size(), static_cast<size_t>(c.bills_today)) << c.zone;
    std::string before = format_date(*parse_date(c.day) - days(1));
    EXPECT_EQ(report("sales", before, before).value["sales"], c.day_before) << c.zone;
    // Every bill falls on exactly one day.
    std::string after = format_date(*parse_date(c.day) + days(1));
    EXPECT_EQ(report("sales", before, after).value["bills"], static_cast<int64_t>(c.bills.size())) << c.zone;
  }
}

TEST_F(Dashboard, StockThatNeedsAttention) {
  Json tracked = {{"trackExpiry", true}};
  std::string old = product("Old stock", 100, {{"minStock", 10}});
  std::string soon = product("Soon", 100);
  std::string edge = product("Edge", 100);
  std::string later = product("Later", 100);
  std::string low = product("Low", 100, {{"minStock", 100}});
  std::string empty = product("Empty", 100, {{"minStock", 5}});
  std::string fine = product("Fine", 100, {{"minStock", 5}});
  std::string gone = product("Gone", 100);
  stock(old, "O1", 50, 2.0, "2025-03-09");     // expired yesterday; the only stock, so low and out
  stock(soon, "N1", 4, 2.5, "2025-03-10");     // expires today: not expired yet
  stock(edge, "E1", 2, 1.0, "2025-04-09");     // exactly 30 days ahead
  stock(later, "L1", 1, 1.0, "2025-04-10");    // 31 days ahead
  stock(low, "W1", 60, 1.0, "2026-01-31");
  stock(fine, "F1", 5, 1.0, "2026-01-31");
  stock(gone, "G1", 7, 1.0, "2025-01-31");     // expired, of a product taken off the list
  stock(gone, "G2", 3, 10.0, "2026-01-31");
  ok("archive_product", {{"id", gone}});
  // A batch sold out is no longer stock.
  std::string sold = product("Sold out", 100, {{"minStock", 0}});
  std::string out_batch = stock(sold, "X1", 2, 9.0, "2025-03-01");
  sell({{sold, 2}}, karachi(2025, 2, 20, 9, 0));
  ASSERT_EQ(on_hand(out_batch), 0);

  Json d = dashboard();
  ASSERT_EQ(d["expired"].size(), 1u);
  EXPECT_EQ(d["expired"][0], (Json{{"name", "Old stock"}, {"batchNo", "O1"}, {"value", 100.0}}));
  EXPECT_EQ(d["d30Count"], 2);
  EXPECT_DOUBLE_EQ(d["d30Value"].get<double>(), 4 * 2.5 + 2 * 1.0);
  EXPECT_EQ(d["lowCount"], 3);  // Old stock, Low, Empty
  EXPECT_EQ(d["outCount"], 2);  // Old stock, Empty
  // Unexpired stock at cost, the product taken off the list included:
  // Calpol, Panadol, Lifebuoy, Soon, Edge, Later, Low, Fine, Gone's G2.
  EXPECT_DOUBLE_EQ(d["stockValue"].get<double>(),
                   100000 * 0.6 + 10000 * 0.5 + 1000 * 3000.0 + 10 + 2 + 1 + 60 + 5 + 30);
  EXPECT_EQ(d["products"], 12);  // four of the shop, eight added here still on the list
}

// The expired list is the count and its first rows, enough for the four
// product names the screen shows.
TEST_F(Dashboard, ExpiredListIsItsCountAndTheFirstRows) {
  std::vector<std::string> ids;
  for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"}) ids.push_back(product(name, 100));
  // Alpha has three expired batches, the earliest; then one each, by date.
  stock(ids[0], "A1", 1, 1.0, "2025-01-01");
  stock(ids[0], "A2", 1, 1.0, "2025-01-02");
  stock(ids[1], "B1", 1, 1.0, "2025-01-03");
  stock(ids[0], "A3", 1, 1.0, "2025-01-04");
  stock(ids[2], "C1", 1, 1.0, "2025-01-05");
  stock(ids[3], "D1", 1, 1.0, "2025-01-06");
  stock(ids[4], "E1", 1, 1.0, "2025-01-07");
  stock(ids[5], "F1", 1, 1.0, "2025-01-08");
  Json d = dashboard();
  EXPECT_EQ(d["expiredCount"], 8);
  std::vector<std::string> batches;
  for (const auto& r : d["expired"]) batches.push_back(r["batchNo"]);
  EXPECT_EQ(batches, (std::vector<std::string>{"A1", "A2", "B1", "A3", "C1", "D1"}));
}

TEST_F(Dashboard, OrdersRefillsAndMoneyOwed) {
  // Suppliers: Hilton's February bill is paid, its March one falls due in exactly 7 days.
  std::string hilton = supplier("Hilton", 30);
  std::string getz = supplier("Getz", 30);
  std::string searle = ok("save_supplier", {{"input", {{"name", "Searle"}, {"openingBalance", 4500}}}});
  std::string dropped = supplier("Dropped", 0);
  const std::string exp = "2026-12-31";
  receive(hilton, "H-1", "2025-02-01", panadol, 10, 1000, exp);  // due 3 March
  ok("pay_supplier", {{"supplierId", hilton}, {"amount", 10000}, {"method", "cash"}});
  receive(hilton, "H-2", "2025-02-15", panadol, 20, 1000, exp, std::nullopt, "G2");  // due 17 March
  receive(getz, "Z-1", "2025-02-16", calpol, 5, 700, exp);  // due 18 March: 8 days ahead
  receive(dropped, "D-1", "2025-03-01", soap, 1, 900);
  {
    // No service takes a supplier off the list yet.
    auto db = state.lock_db();
    db->run("UPDATE suppliers SET active = 0 WHERE id = ?1", dropped);
  }
  // Paid on delivery: owes nothing.
  std::string cash_supplier = supplier("Cash and carry", 0);
  receive(cash_supplier, "C-1", "2025-03-10", soap, 2, 900, std::nullopt, "cash");

  // Customers: Asma and Bilal owe, Chand has paid back.
  std::string asma = customer("Asma", "0300 1111111", true);
  std::string bilal = customer("Bilal K", "0300 2222222", true);
  std::string chand = customer("Chand", "0300 3333333", true);
  auto on_account = [&](const std::string& who, int64_t tablets) {
    Json in = {{"lines", Json::array({{{"productId", calpol}, {"unitName", "Tablet"}, {"qty", tablets}}})},
               {"payments", Json::array({{{"method", "account"}, {"amount", tablets * 100}}})},
               {"customerId", who}};
    ok("complete_sale_cmd", {{"input", in}});
  };
  on_account(asma, 30);
  on_account(bilal, 5);
  on_account(chand, 8);
  ok("receive_customer_payment", {{"customerId", chand}, {"amount", 800}, {"method", "cash"}});

  // Orders: one without a date, one due yesterday, one due tomorrow, a draft.
  auto order = [&](const std::string& status, const Json& expected, int64_t qty) {
    return ok("save_purchase_order",
              {{"input",
                {{"supplierId", getz},
                 {"status", status},
                 {"expectedDate", expected},
                 {"lines", Json::array({{{"productId", calpol}, {"unitName", "Strip"}, {"qty", qty}, {"unitCost", 650}},
                                        {{"productId", panadol}, {"unitName", "Tablet"}, {"qty", 10}, {"unitCost", 40}}})}}}})
        .get<std::string>();
  };
  std::string dated = order("ordered", "2025-03-09", 3);
  std::string undated = order("ordered", nullptr, 2);
  order("ordered", "2025-03-11", 1);
  order("draft", "2025-03-01", 1);

  // Asma's prescription, dispensed on 4 March for 5 days, may be refilled once: due from 7 March.
  Json line = {{"productId", calpol}, {"dose", 1}, {"frequency", "1+0+1"}, {"days", 5}, {"qtyBase", 10}};
  std::string rx = ok("save_prescription", {{"input", {{"customerId", asma}, {"dateWritten", "2025-03-04"},
                                                       {"refillsAllowed", 1}, {"lines", Json::array({line})}}}});
  sell({{calpol, 10}}, karachi(2025, 3, 4, 11, 0), {{"customerId", asma}, {"prescriptionId", rx}});

  expense("2025-03-01", "Rent", 100000);
  expense("2025-03-10", "Tea", 250);
  expense("2025-02-28", "Rent", 99999);

  Json d = dashboard();
  ASSERT_EQ(d["ordersDue"].size(), 2u);
  EXPECT_EQ(d["ordersDue"][0]["id"], undated);
  EXPECT_EQ(d["ordersDue"][0]["expectedDate"], nullptr);
  EXPECT_EQ(d["ordersDue"][1], (Json{{"id", dated}, {"number", ok("get_purchase", {{"id", dated}})["purchase"]["number"]},
                                     {"supplierName", "Getz"}, {"lines", 2}, {"total", 3 * 650 + 10 * 40},
                                     {"expectedDate", "2025-03-09"}}));
  EXPECT_EQ(d["refills"], (Json::array({{{"customerId", asma}, {"name", "Asma"}}})));

  EXPECT_EQ(d["payables"], (Json::array({
                               {{"id", hilton}, {"name", "Hilton"}, {"balance", 20000}, {"due", "2025-03-17"}},
                               {{"id", getz}, {"name", "Getz"}, {"balance", 3500}, {"due", "2025-03-18"}},
                               {{"id", searle}, {"name", "Searle"}, {"balance", 4500}, {"due", nullptr}},
                           })));
  EXPECT_EQ(d["payablesTotal"], 28000);
  EXPECT_EQ(d["payablesDue7"], 20000);
  EXPECT_EQ(d["receivables"], (Json::array({{{"id", asma}, {"name", "Asma"}, {"balance", 3000}},
                                            {{"id", bilal}, {"name", "Bilal K"}, {"balance", 500}}})));
  EXPECT_EQ(d["receivablesTotal"], 3500);
  EXPECT_EQ(d["expensesMonth"], 100250);
  EXPECT_EQ(d["cashExpected"], nullptr);
}

TEST_F(Dashboard, CashExpectedFromTheSessionsShift) {
  Json session = ok("open_shift", {{"openingCash", 5000}});
  ASSERT_TRUE(session["shiftId"].is_string());
  sell({{calpol, 3}});
  EXPECT_EQ(dashboard()["cashExpected"], 5300);

  // A shift id that names no shift, or a shift closed elsewhere: no figure, the rest still answers.
  Session stale = *state.session_copy();
  stale.shift_id = "no-such-shift";
  state.replace_session(stale);
  Json d = dashboard();
  EXPECT_EQ(d["cashExpected"], nullptr);
  EXPECT_EQ(d["sales"], 300);
  stale.shift_id = session["shiftId"].get<std::string>();
  state.replace_session(stale);
  {
    auto db = state.lock_db();
    db->run("UPDATE shifts SET closed_at = ?2 WHERE id = ?1", *stale.shift_id, now_rfc3339());
  }
  EXPECT_EQ(dashboard()["cashExpected"], nullptr);
}

TEST_F(Dashboard, HiddenFiguresForRolesWithoutTheRight) {
  std::string old = product("Old stock", 100);
  stock(old, "O1", 5, 2.0, "2025-03-01");
  stock(old, "O2", 5, 2.0, "2025-03-20");
  sell({{calpol, 7}});
  expense("2025-03-02", "Rent", 100000);
  Json owner = dashboard();

  const std::vector<std::pair<std::map<std::string, std::string>, std::set<std::string>>> cases = {
      {{}, {"profit", "stockValue", "d30Value", "expensesMonth"}},
      {{{"view_profit", "allow"}}, {"expensesMonth"}},
      {{{"expenses", "allow"}, {"view_profit", "approval"}}, {"profit", "stockValue", "d30Value"}},
  };
  for (const auto& [levels, hidden] : cases) {
    sign_in_with(levels);
    Json d = dashboard();
    ASSERT_EQ(keys(d), keys(owner));
    for (const auto& [k, v] : owner.items()) {
      if (hidden.count(k)) {
        EXPECT_EQ(d[k], nullptr) << k;
      } else if (k == "expired") {
        ASSERT_EQ(d[k].size(), 1u);
        EXPECT_EQ(d[k][0]["value"], hidden.count("profit") ? Json(nullptr) : Json(10.0));
        EXPECT_EQ(d[k][0]["name"], "Old stock");
      } else {
        EXPECT_EQ(d[k], v) << k;
      }
    }
  }
  sign_out();
  EXPECT_EQ(code_of(call("dashboard")), "no_session");
}

}  // namespace
}  // namespace tillane::testing
