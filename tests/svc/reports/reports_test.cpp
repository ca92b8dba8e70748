#include <gtest/gtest.h>

#include <set>

#include "svc/reports/report_fixture.h"

namespace tillane::testing {
namespace {

class Reports : public ::testing::Test, public ReportShop {
 protected:
  Json report_ok(const std::string& kind, const std::string& from = "2025-03-01", const std::string& to = "2025-03-03") {
    Reply r = report(kind, from, to);
    EXPECT_EQ(code_of(r), "ok") << kind << ": " << message_of(r);
    return r.value;
  }
  static Json tablets(const std::string& product, int64_t qty, const std::string& unit = "Tablet") {
    return Json{{"productId", product}, {"unitName", unit}, {"qty", qty}};
  }
  static Json paid(std::initializer_list<std::pair<const char*, int64_t>> parts) {
    Json out = Json::array();
    for (auto [m, a] : parts) out.push_back({{"method", m}, {"amount", a}});
    return out;
  }

  // Three days of bills from 1 to 3 March, with a bill on each side of them.
  // Calpol and Panadol are Rs 1 a tablet at 0.6 and 0.5 paisa; a Calpol
  // strip of 10 is Rs 9; Lifebuoy is Rs 50 a bar at Rs 30.
  void ring_up_three_days() {
    add_user("manager", "Manager", "4444", "Usman");
    sell({{panadol, 7}}, karachi(2025, 2, 28, 23, 59, 59));
    sell({{calpol, 10}}, karachi(2025, 3, 1, 0, 30));  // 28 February in UTC
    mixed = sell_input({{"lines", Json::array({tablets(soap, 2, "Bar"), tablets(calpol, 1, "Strip")})},
                        {"payments", paid({{"card", 5000}, {"cash", 5900}})}},
                       karachi(2025, 3, 2, 10, 0));
    Json discounted = {{"lines", Json::array({tablets(calpol, 20)})}, {"payments", paid({{"cash", 1800}})}};
    discounted["lines"][0]["discountPct"] = 10;
    sell_input(discounted, karachi(2025, 3, 2, 18, 0));
    sign_in("cashier");
    sell({{panadol, 4}}, karachi(2025, 3, 3, 10, 0));
    // The manager takes one bar back the next day.
    sign_in("manager");
    EXPECT_EQ(give_back(mixed, 0, 1, karachi(2025, 3, 3, 9, 0)), 5000);
    sign_in_owner();
    sell({{panadol, 3}}, karachi(2025, 3, 4, 0, 0));
    expense("2025-03-01", "Rent", 50000);
    expense("2025-03-03", "Tea", 300);
    expense("2025-03-03", "Tea", 200);
    expense("2025-03-04", "Rent", 1);
    expense("2025-02-28", "Rent", 2);
  }
  Json mixed;
};

TEST_F(Reports, SalesAndProfitOfAPeriod) {
  ring_up_three_days();
  Json r = report_ok("sales");
  EXPECT_EQ(keys(r), (std::vector<std::string>{"sales", "returns", "bills", "discounts", "expenses", "cost", "profit",
                                               "daily", "byCategory", "byMethod"}));
  EXPECT_EQ(r["sales"], 1000 + 10900 + 1800 + 400);
  EXPECT_EQ(r["returns"], 5000);
  EXPECT_EQ(r["bills"], 4);
  EXPECT_EQ(r["discounts"], 200);
  EXPECT_EQ(r["expenses"], 50500);
  // Cost of the bills 6 + 6006 + 12 + 2, less the bar back at its batch's 3000.
  EXPECT_DOUBLE_EQ(r["cost"].get<double>(), 3026.0);
  EXPECT_EQ(r["profit"], 14100 - 5000 - 3026);
  EXPECT_EQ(r["daily"], (Json::array({{{"date", "2025-03-01"}, {"sales", 1000}, {"profit", 994.0}},
                                      {{"date", "2025-03-02"}, {"sales", 12700}, {"profit", 12700 - 6018.0}},
                                      {{"date", "2025-03-03"}, {"sales", 400}, {"profit", 398.0}}})));
  EXPECT_EQ(r["byCategory"], (Json::array({{{"category", "Uncategorised"}, {"sales", 10000}, {"profit", 4000.0}},
                                           {{"category", "Pain"}, {"sales", 4100}, {"profit", 4074.0}}})));
  EXPECT_EQ(r["byMethod"], (Json::array({{{"method", "cash"}, {"amount", 9100}}, {{"method", "card"}, {"amount", 5000}}})));
  EXPECT_EQ(report_ok("profit"), r);
  // Bounds that are not dates are compared with the local day as text.
  EXPECT_EQ(report_ok("sales", "2025-03-01", "2025-03-03 "), r);

  // One day: the bill at 00:30 on 1 March is stored on 28 February in UTC.
  Json first = report_ok("sales", "2025-03-01", "2025-03-01");
  EXPECT_EQ(first["sales"], 1000);
  EXPECT_EQ(first["bills"], 1);
  EXPECT_EQ(report_ok("sales", "2025-02-28", "2025-02-28")["sales"], 700);
  // The day of the return alone: the refund and its cost, whatever day it was sold.
  Json third = report_ok("sales", "2025-03-03", "2025-03-03");
  EXPECT_EQ(third["returns"], 5000);
  EXPECT_DOUBLE_EQ(third["cost"].get<double>(), 2.0 - 3000.0);
  EXPECT_EQ(third["profit"], 400 - 5000 + 2998);

  // Without view_profit: cost and every profit figure are null, nothing else changes.
  sign_in_with({{"reports", "allow"}});
  Json masked = report_ok("sales");
  ASSERT_EQ(keys(masked), keys(r));
  EXPECT_EQ(masked["cost"], nullptr);
  EXPECT_EQ(masked["profit"], nullptr);
  for (const char* k : {"sales", "returns", "bills", "discounts", "expenses", "byMethod"}) EXPECT_EQ(masked[k], r[k]) << k;
  for (const char* list : {"daily", "byCategory"}) {
    ASSERT_EQ(masked[list].size(), r[list].size()) << list;
    for (size_t i = 0; i < r[list].size(); ++i) {
      Json expect = r[list][i];
      expect["profit"] = nullptr;
      EXPECT_EQ(masked[list][i], expect) << list << " " << i;
    }
  }
}

TEST_F(Reports, EmptyAndBackwardPeriods) {
  ring_up_three_days();
  const std::vector<std::pair<std::string, std::string>> periods = {
      {"2025-03-03", "2025-03-01"},  // from after to
      {"2025-04-01", "2025-04-30"},  // nothing happened
  };
  for (const auto& [from, to] : periods) {
    Json r = report_ok("sales", from, to);
    EXPECT_EQ(r["sales"], 0);
    EXPECT_EQ(r["returns"], 0);
    EXPECT_EQ(r["bills"], 0);
    EXPECT_EQ(r["discounts"], 0);
    EXPECT_EQ(r["expenses"], 0);
    EXPECT_EQ(r["cost"], 0.0);
    EXPECT_EQ(r["profit"], 0);
    for (const char* list : {"daily", "byCategory", "byMethod"}) EXPECT_EQ(r[list], Json::array()) << list;
    for (const char* kind : {"staff", "generic", "manufacturer", "prescriptions", "controlled", "purchases", "expenses"}) {
      Json rows = report_ok(kind, from, to)["rows"];
      if (std::string(kind) == "staff") {
        for (const auto& s : rows) EXPECT_EQ(s["sales"], 0) << s["name"];
      } else {
        EXPECT_EQ(rows, Json::array()) << kind;
      }
    }
  }
}

TEST_F(Reports, ProfitRoundsHalvesAwayFromZero) {
  std::string under = product("Under", 1000);
  std::string over = product("Over", 1000);
  stock(under, "U1", 5, 999.5);
  stock(over, "V1", 5, 1000.5);
  sell({{under, 1}}, karachi(2025, 3, 5, 12, 0));
  sell({{over, 1}}, karachi(2025, 3, 6, 12, 0));
  const std::vector<std::tuple<std::string, std::string, int64_t>> cases = {
      {"2025-03-05", "2025-03-05", 1},   // 0.5
      {"2025-03-06", "2025-03-06", -1},  // -0.5
      {"2025-03-05", "2025-03-06", 0},
  };
  for (const auto& [from, to, profit] : cases) EXPECT_EQ(report_ok("sales", from, to)["profit"], profit) << from;
}

TEST_F(Reports, AReturnTakesOffItsBatchsCostOfToday) {
  Json bill = sell({{soap, 2}}, karachi(2025, 3, 2, 12, 0), {}, "Bar");
  // 998 more bars at Rs 50 bring the batch's cost from Rs 30 to Rs 40 a bar.
  stock(soap, "S1", 998, 5000.0);
  EXPECT_EQ(give_back(bill, 0, 1, karachi(2025, 3, 3, 9, 0)), 5000);
  Json day = report_ok("sales", "2025-03-03", "2025-03-03");
  EXPECT_EQ(day["returns"], 5000);
  EXPECT_DOUBLE_EQ(day["cost"].get<double>(), -4000.0);
  EXPECT_EQ(day["profit"], -1000);
  Json both = report_ok("sales", "2025-03-02", "2025-03-03");
  EXPECT_DOUBLE_EQ(both["cost"].get<double>(), 6000.0 - 4000.0);
  EXPECT_EQ(both["profit"], 10000 - 5000 - 2000);
}

TEST_F(Reports, VoidedBillsCountNowhere) {
  Json bill = sell({{calpol, 10}}, karachi(2025, 3, 2, 12, 0));
  sell({{calpol, 3}}, karachi(2025, 3, 2, 13, 0));
  {
    // No service voids a bill yet; another computer's voided bill arrives like this.
    auto db = state.lock_db();
    db->run("UPDATE sales SET status = 'voided' WHERE id = ?1", bill["id"].get<std::string>());
  }
  Json r = report_ok("sales");
  EXPECT_EQ(r["sales"], 300);
  EXPECT_EQ(r["bills"], 1);
  EXPECT_DOUBLE_EQ(r["cost"].get<double>(), 1.8);
  EXPECT_EQ(r["byMethod"], (Json::array({{{"method", "cash"}, {"amount", 300}}})));
  EXPECT_EQ(report_ok("generic")["rows"][0]["qtyBase"], 3);
}

TEST_F(Reports, StaffGenericAndManufacturer) {
  ring_up_three_days();
  EXPECT_EQ(report_ok("staff")["rows"],
            (Json::array({
                {{"name", "Sana"}, {"role", "Owner"}, {"bills", 3}, {"sales", 13700}, {"discounts", 200}, {"refunds", 0},
                 {"refundTotal", 0}},
                {{"name", "Bilal"}, {"role", "Cashier"}, {"bills", 1}, {"sales", 400}, {"discounts", 0}, {"refunds", 0},
                 {"refundTotal", 0}},
                {{"name", "Usman"}, {"role", "Manager"}, {"bills", 0}, {"sales", 0}, {"discounts", 0}, {"refunds", 1},
                 {"refundTotal", 5000}},
            })));

  Json generic = report_ok("generic")["rows"];
  ASSERT_EQ(generic.size(), 2u);
  EXPECT_EQ(generic[0], (Json{{"generic", "Lifebuoy"}, {"brands", "Lifebuoy"}, {"qtyBase", 2}, {"sales", 10000},
                              {"baseUnit", "Bar"}}));
  EXPECT_EQ(generic[1]["generic"], "Paracetamol");
  std::string brands = generic[1]["brands"];
  EXPECT_TRUE(brands == "Calpol,Panadol" || brands == "Panadol,Calpol") << brands;
  EXPECT_EQ(generic[1]["qtyBase"], 10 + 10 + 20 + 4);  // the strip is 10 tablets
  EXPECT_EQ(generic[1]["sales"], 4100);
  EXPECT_EQ(generic[1]["baseUnit"], "Tablet");

  Json makers = report_ok("manufacturer")["rows"];
  EXPECT_EQ(makers, (Json::array({{{"manufacturer", "Not set"}, {"products", 1}, {"sales", 10000}, {"profit", 4000.0}},
                                  {{"manufacturer", "GSK"}, {"products", 2}, {"sales", 4100}, {"profit", 4074.0}}})));
  sign_in_with({{"reports", "allow"}});
  Json hidden = report_ok("manufacturer")["rows"];
  ASSERT_EQ(hidden.size(), 2u);
  for (size_t i = 0; i < hidden.size(); ++i) {
    Json expect = makers[i];
    expect["profit"] = nullptr;
    EXPECT_EQ(hidden[i], expect);
  }
}

TEST_F(Reports, GenericQuantityOnlyWhereTheBaseUnitsAgree) {
  auto add_product = [&](const std::string& name, const std::string& generic, const std::string& base_unit) {
    std::string id = add({{"name", name},
                          {"trackExpiry", false},
                          {"units", Json::array({{{"name", base_unit}, {"factor", 1}, {"price", 100}}})},
                          {"pharma", {{"generic", generic}}}});
    stock(id, "B-" + name, 1000, 50.0);
    return id;
  };
  std::string syrup = add_product("Calpol Syrup", "Paracetamol", "Bottle");
  std::string cough = add_product("Benylin", "Dextromethorphan", "Bottle");
  std::string lozenge = add_product("Strepsils", "Dextromethorphan", "bottle");
  sell({{calpol, 168}});
  sell({{syrup, 5}}, std::nullopt, {}, "Bottle");
  sell({{cough, 2}}, std::nullopt, {}, "Bottle");
  sell({{lozenge, 3}}, std::nullopt, {}, "bottle");
  Json rows = report_ok("generic", "2025-03-10", "2025-03-10")["rows"];
  ASSERT_EQ(rows.size(), 2u);
  // 168 tablets and 5 bottles have no one quantity; the sales still add up.
  EXPECT_EQ(rows[0], (Json{{"generic", "Paracetamol"}, {"brands", "Calpol,Calpol Syrup"}, {"qtyBase", nullptr},
                           {"sales", 16800 + 500}, {"baseUnit", nullptr}}));
  // Units written in another letter case are the same unit.
  EXPECT_EQ(rows[1], (Json{{"generic", "Dextromethorphan"}, {"brands", "Benylin,Strepsils"}, {"qtyBase", 5},
                           {"sales", 500}, {"baseUnit", "Bottle"}}));
}

TEST_F(Reports, PrescriptionsByDoctor) {
  std::string asma = customer("Asma", "0300 1111111");
  std::string doc = ok("save_doctor", {{"input", {{"name", "Dr. Zaidi"}}}});
  std::string twin = ok("save_doctor", {{"input", {{"name", "Dr. Zaidi"}, {"clinic", "Other"}}}});
  Json line = {{"productId", calpol}, {"dose", 1}, {"frequency", "1+0+1"}, {"days", 5}, {"qtyBase", 10}};
  auto rx = [&](const std::string& date, const Json& doctor) {
    Json in = {{"customerId", asma}, {"dateWritten", date}, {"refillsAllowed", 3}, {"lines", Json::array({line})}};
    if (!doctor.is_null()) in["doctorId"] = doctor;
    return ok("save_prescription", {{"input", in}}).get<std::string>();
  };
  std::string a = rx("2025-03-01", doc);
  std::string b = rx("2025-03-03", twin);
  std::string c = rx("2025-03-02", nullptr);
  rx("2025-03-02", nullptr);
  rx("2025-02-28", doc);  // written before the period
  Json with_rx = {{"customerId", asma}};
  with_rx["prescriptionId"] = a;
  sell({{calpol, 10}}, karachi(2025, 3, 1, 12, 0), with_rx);
  sell({{calpol, 10}}, karachi(2025, 3, 20, 12, 0), with_rx);  // dispensed after the period: still counts
  with_rx["prescriptionId"] = b;
  sell({{calpol, 5}}, karachi(2025, 3, 3, 12, 0), with_rx);
  with_rx["prescriptionId"] = c;
  sell({{calpol, 2}}, karachi(2025, 3, 2, 12, 0), with_rx);
  at(karachi(2025, 3, 21, 12, 0));

  Json rows = report_ok("prescriptions")["rows"];
  ASSERT_EQ(rows.size(), 2u);
  // Doctors who share a name share a row; ties come in either order.
  std::set<std::string> seen;
  for (const auto& r : rows) {
    seen.insert(r["doctor"]);
    if (r["doctor"] == "Dr. Zaidi") {
      EXPECT_EQ(r, (Json{{"doctor", "Dr. Zaidi"}, {"prescriptions", 2}, {"dispensed", 3}, {"sales", 2500}}));
    } else {
      EXPECT_EQ(r, (Json{{"doctor", "No doctor recorded"}, {"prescriptions", 2}, {"dispensed", 1}, {"sales", 200}}));
    }
  }
  EXPECT_EQ(seen, (std::set<std::string>{"Dr. Zaidi", "No doctor recorded"}));
}

TEST_F(Reports, ControlledRegisterKeepsTheWholeHistorysBalance) {
  std::string hilton = supplier("Hilton");
  at(karachi(2025, 2, 1, 10, 0));
  std::string grn = receive(hilton, "INV-9", "2025-02-01", tramadol, 50, 800, "2026-06-30", std::nullopt, "T1");
  at(karachi(2025, 3, 10, 14, 30));
  std::string patient = customer("Asma", "0300 1111111");
  std::string doc = ok("save_doctor", {{"input", {{"name", "Dr. Zaidi"}}}});
  Json line = {{"productId", tramadol}, {"dose", 1}, {"frequency", "1+0+1"}, {"days", 5}, {"qtyBase", 10}};
  std::string rx = ok("save_prescription", {{"input", {{"customerId", patient}, {"doctorId", doc},
                                                       {"dateWritten", "2025-03-01"}, {"refillsAllowed", 5}, {"lines", Json::array({line})}}}});
  Json in = {{"customerId", patient}, {"prescriptionId", rx}};
  Json early = sell({{tramadol, 4}}, karachi(2025, 3, 2, 11, 0), in);
  Json bill = sell({{tramadol, 3}}, karachi(2025, 3, 5, 0, 15), in);  // 4 March in UTC
  give_back(bill, 0, 1, karachi(2025, 3, 5, 18, 0));
  sell({{tramadol, 2}}, karachi(2025, 3, 6, 9, 0), in);
  std::string grn_no = ok("get_purchase", {{"id", grn}})["purchase"]["number"];
  std::string return_no;
  {
    auto db = state.lock_db();
    return_no = *db->opt_text("SELECT return_no FROM sale_returns");
  }

  Json rows = report_ok("controlled", "2025-03-05", "2025-03-05")["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(keys(rows[0]), (std::vector<std::string>{"createdAt", "kind", "name", "batchNo", "qty", "baseUnit", "balance",
                                                     "ref", "patient", "prescriber", "pharmacist"}));
  // Newest first; 50 received, 4 sold on 2 March, 3 sold, 1 back.
  EXPECT_EQ(rows[0], (Json{{"createdAt", "2025-03-05T13:00:00.000Z"}, {"kind", "sale_return"}, {"name", "Tramadol 50mg"},
                           {"batchNo", "T1"}, {"qty", 1}, {"baseUnit", "Tablet"}, {"balance", 44}, {"ref", return_no},
                           {"patient", nullptr}, {"prescriber", nullptr}, {"pharmacist", "Sana"}}));
  EXPECT_EQ(rows[1]["createdAt"], "2025-03-04T19:15:00.000Z");
  EXPECT_EQ(rows[1]["kind"], "sale");
  EXPECT_EQ(rows[1]["qty"], -3);
  EXPECT_EQ(rows[1]["balance"], 43);
  EXPECT_EQ(rows[1]["ref"], bill["invoiceNo"]);
  EXPECT_EQ(rows[1]["patient"], "Asma");
  EXPECT_EQ(rows[1]["prescriber"], "Dr. Zaidi");
  EXPECT_EQ(rows[1]["pharmacist"], bill["approvedBy"]);

  Json all = report_ok("controlled", "2025-01-01", "2025-03-31")["rows"];
  ASSERT_EQ(all.size(), 5u);
  std::vector<int64_t> balances;
  for (const auto& r : all) balances.push_back(r["balance"]);
  EXPECT_EQ(balances, (std::vector<int64_t>{42, 44, 43, 46, 50}));
  EXPECT_EQ(all[4]["ref"], grn_no + " · INV-9");
  EXPECT_EQ(all[4]["pharmacist"], "Sana");
  EXPECT_EQ(all[3]["ref"], early["invoiceNo"]);
}

TEST_F(Reports, PurchasesAndExpenses) {
  std::string hilton = supplier("Hilton");
  std::string a = receive(hilton, "H-1", "2025-03-02", panadol, 10, 100, "2026-12-31");
  receive(hilton, "H-0", "2025-02-28", panadol, 10, 100, "2026-12-31", std::nullopt, "G0");
  std::string late_sync;
  {
    // A bill that came down from another computer without an invoice date,
    // received at 00:30 on 4 March in Karachi, which is 3 March in UTC.
    auto db = state.lock_db();
    late_sync = new_id();
    db->run("INSERT INTO purchases (id, number, supplier_id, supplier_invoice_no, status, received_at, total, created_at, "
            "updated_at) VALUES (?1, 'GRN-C2-0001', ?2, 'S-5', 'received', '2025-03-03T19:30:00.000Z', 7000, ?3, ?3)",
            late_sync, hilton, now_rfc3339());
    db->run("INSERT INTO purchases (id, number, supplier_id, status, expected_date, total, created_at, updated_at) "
            "VALUES (?1, 'PO-C2-0001', ?2, 'ordered', '2025-03-02', 500, ?3, ?3)",
            new_id(), hilton, now_rfc3339());
  }
  Json rows = report_ok("purchases")["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Json{{"number", "GRN-C2-0001"}, {"supplier", "Hilton"}, {"invoiceNo", "S-5"},
                           {"date", "2025-03-03"}, {"total", 7000}}));
  EXPECT_EQ(rows[1]["number"], ok("get_purchase", {{"id", a}})["purchase"]["number"]);
  EXPECT_EQ(rows[1]["invoiceNo"], "H-1");
  EXPECT_EQ(rows[1]["date"], "2025-03-02");
  EXPECT_EQ(rows[1]["total"], 1000);

  expense("2025-03-01", "Rent", 50000);
  expense("2025-03-03", "Tea", 300);
  expense("2025-03-03", "Tea", 200);
  expense("2025-03-04", "Rent", 1);
  EXPECT_EQ(report_ok("expenses")["rows"], (Json::array({{{"category", "Rent"}, {"amount", 50000}, {"count", 1}},
                                                         {{"category", "Tea"}, {"amount", 500}, {"count", 2}}})));
}

TEST_F(Reports, FastSlowAndDeadStock) {
  std::string quarter = product("Quarter", 100);
  std::string slow = product("Slow", 100);
  std::string sold61 = product("Sold 61 days ago", 100);
  std::string sold59 = product("Sold 59 days ago", 100);
  std::string never = product("Never sold", 100);
  std::string expired_only = product("Expired only", 100);
  std::string archived = product("Archived", 100);
  at(karachi(2024, 12, 1, 9, 0));
  stock(quarter, "Q", 125, 1.0);
  stock(slow, "S", 124, 1.0);
  stock(sold61, "A", 10, 4.0);
  stock(sold59, "B", 10, 4.0);
  stock(never, "N", 10, 2.0);
  stock(expired_only, "E", 30, 1.0, "2025-01-31");
  stock(archived, "R", 10, 1.0);
  at(karachi(2025, 3, 10, 14, 30));
  ok("archive_product", {{"id", archived}});
  sell({{sold61, 1}}, clock() - std::chrono::hours(24 * 61));
  sell({{sold59, 1}}, clock() - std::chrono::hours(24 * 59));
  sell({{quarter, 25}}, clock() - std::chrono::hours(24 * 2));  // 100 left: 25 × 4 is not below 100
  sell({{slow, 24}}, clock() - std::chrono::hours(24 * 3));     // 100 left: 24 × 4 is
  sell({{calpol, 300}}, clock() - std::chrono::hours(24 * 31));  // before the 30 days
  sell({{calpol, 5}}, clock() - std::chrono::hours(1));

  Json r = report_ok("movement");
  EXPECT_EQ(keys(r), (std::vector<std::string>{"fast", "slow", "dead"}));
  EXPECT_EQ(r["fast"], (Json::array({{{"id", quarter}, {"name", "Quarter"}, {"sales", 2500}, {"qtyBase", 25}, {"baseUnit", "Tablet"}},
                                     {{"id", slow}, {"name", "Slow"}, {"sales", 2400}, {"qtyBase", 24}, {"baseUnit", "Tablet"}},
                                     {{"id", calpol}, {"name", "Calpol"}, {"sales", 500}, {"qtyBase", 5}, {"baseUnit", "Tablet"}}})));
  // Calpol sold 5 of 99,695 and is slow too, more so than Slow.
  EXPECT_EQ(r["slow"], (Json::array({{{"id", calpol}, {"name", "Calpol"}, {"sold", 5}, {"stock", 99695}, {"baseUnit", "Tablet"}},
                                     {{"id", slow}, {"name", "Slow"}, {"sold", 24}, {"stock", 100}, {"baseUnit", "Tablet"}}})));
  std::vector<std::string> dead;
  for (const auto& d : r["dead"]) dead.push_back(d["name"]);
  // By value: Lifebuoy 3,000,000, Panadol 5,000, Sold 61 days ago 36, Expired only 30, Never sold 20.
  EXPECT_EQ(dead, (std::vector<std::string>{"Lifebuoy", "Panadol", "Sold 61 days ago", "Expired only", "Never sold"}));
  ASSERT_EQ(r["dead"].size(), 5u);
  EXPECT_EQ(r["dead"][2], (Json{{"id", sold61}, {"name", "Sold 61 days ago"}, {"stock", 9}, {"value", 36.0},
                                {"lastSale", format_utc_rfc3339(clock() - std::chrono::hours(24 * 61))},
                                {"baseUnit", "Tablet"}}));
  EXPECT_EQ(r["dead"][4]["lastSale"], nullptr);
  // The period is not used.
  EXPECT_EQ(report_ok("movement", "1999-01-01", "x"), r);

  sign_in_with({{"reports", "allow"}});
  Json hidden = report_ok("movement");
  EXPECT_EQ(hidden["fast"], r["fast"]);
  EXPECT_EQ(hidden["slow"], r["slow"]);
  ASSERT_EQ(hidden["dead"].size(), r["dead"].size());
  for (size_t i = 0; i < r["dead"].size(); ++i) {
    Json expect = r["dead"][i];
    expect["value"] = nullptr;
    EXPECT_EQ(hidden["dead"][i], expect);
  }
}

TEST_F(Reports, ValuationAtCostAndAtPrice) {
  std::string syrup = product("Syrup", 12000, {{"category", "Pain"}, {"trackExpiry", true}});
  stock(syrup, "Y1", 10, 5000.0, "2025-03-09");  // expired yesterday: in cost and in expired
  stock(syrup, "Y2", 2, 6000.0, "2026-03-09");
  std::string gone = product("Gone", 100, {{"category", "Pain"}});
  stock(gone, "G", 10, 1.0);
  ok("archive_product", {{"id", gone}});
  Json rows = report_ok("valuation")["rows"];
  EXPECT_EQ(rows, (Json::array({
                      {{"category", "Uncategorised"}, {"cost", 3000000.0}, {"retail", 5000000}, {"expired", 0.0}, {"products", 1}},
                      {{"category", "Pain"}, {"cost", 60000.0 + 5000.0 + 62000.0}, {"retail", 10000000 + 1000000 + 144000},
                       {"expired", 50000.0}, {"products", 3}},
                  })));
  EXPECT_EQ(report_ok("valuation", "x", "y"), report_ok("valuation"));
}

TEST_F(Reports, WhoMaySeeWhichReport) {
  std::string viewer = user_with({{"reports", "allow"}});
  std::string asks = user_with({{"reports", "approval"}, {"view_profit", "allow"}});
  std::string keeper = user_with({{"approve_controlled", "allow"}});
  const std::string denied = "Your role can't see reports. Ask the owner to change your permissions.";
  struct Case {
    const char* rule;
    std::string who;  // empty: nobody signed in
    std::string kind;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"nobody signed in", "", "sales", "no_session", "Please sign in again."},
      {"a cashier may not see reports", "cashier", "sales", "forbidden", denied},
      {"an unknown kind is refused by permission first", "cashier", "nonsense", "forbidden", denied},
      {"approval level needs a manager", asks, "staff", "approval_required", "A manager's PIN is needed to see reports."},
      {"the controlled register for whoever approves controlled", keeper, "controlled", "ok", ""},
      {"but no other report", keeper, "sales", "forbidden", denied},
      {"a cashier without the right keeps no register", "cashier", "controlled", "forbidden", denied},
      {"the owner", "owner", "expenses", "ok", ""},
      {"kinds match exactly", "owner", "Sales", "invalid", "Unknown report."},
      {"no trailing space", "owner", "sales ", "invalid", "Unknown report."},
      {"unknown kind", "owner", "expiry", "invalid", "Unknown report."},
      {"valuation needs view_profit", viewer, "valuation", "forbidden", "Your role can't see stock value at cost."},
      {"valuation with it", asks, "valuation", "approval_required", "A manager's PIN is needed to see reports."},
      {"movement without view_profit", viewer, "movement", "ok", ""},
  };
  for (const auto& c : cases) {
    if (c.who.empty()) sign_out(); else sign_in(c.who);
    Reply r = report(c.kind, "2025-03-01", "2025-03-31");
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
  }
  sign_in_owner();
  for (const Json& args : {Json{{"kind", "sales"}, {"from", "2025-03-01"}},
                           Json{{"kind", "sales"}, {"from", "2025-03-01"}, {"to", 20250301}}})
    EXPECT_EQ(code_of(call("report", args)), "refused") << args.dump();
}

}  // namespace
}  // namespace tillane::testing
