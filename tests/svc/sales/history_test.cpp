// The sales history: local business days, the text search, the customer
// filter, the limit, and the count and sum of everything that matches.
#include <gtest/gtest.h>

#include "db/settings.h"
#include "support/fixture.h"
#include "svc/sales/bill_fixture.h"
#include "svc/sales/sale_fixture.h"

namespace tillane::testing {
namespace {

// Five bills rung up at the till at pinned times; the totals keep their
// paisa (no bill rounding).
class History : public SaleShop {
 public:
  History() {
    {
      auto db = state.lock_db();
      set_setting(*db, "pos.round_total", "0");
    }
    ayesha = customer("Ayesha Khan", "0300-1234567");
    traders = customer("Bilal Traders", "042-111");
    // 23:59:59 on 4 March in Karachi.
    b1 = at(utc(2025, 3, 4, 18, 59, 59), bill(Json::array({line(panadol, 2)}), 500));
    // 00:30 on 5 March in Karachi, still 4 March in UTC.
    Json two = bill(Json::array({line(rice, 3080, "g"), line(panadol, 1)}), 0);
    two["customerId"] = ayesha;
    two["payments"] = Json::array({{{"method", "cash"}, {"amount", 100000}, {"tendered", 100000}}, pay("card", 23450)});
    b2 = at(utc(2025, 3, 4, 19, 30, 0), two);
    b3 = at(utc(2025, 3, 5, 10, 0, 0), bill(Json::array({line(panadol, 7)}), 1750));
    Json four = bill(Json::array({line(phone, 1, "Piece"), line(panadol, 1)}), 25000);
    four["lines"][0]["serials"] = Json::array({"IMEI356938035643809"});
    four["lines"][0]["unitPrice"] = 24750;
    four["lines"][0]["overrideNote"] = "Display piece";
    b4 = at(utc(2025, 3, 10, 5, 0, 0), four);
    Json five = bill(Json::array({line(rice, 626, "g")}), 25040);
    five["customerId"] = traders;
    b5 = at(utc(2025, 3, 10, 6, 0, 0), five);
    auto db = state.lock_db();
    // Voiding is not a till command yet, and a bill that reached this
    // computer without its payment rows cannot be rung up.
    db->run("UPDATE sales SET status = 'voided' WHERE id = ?1", b3);
    db->run("DELETE FROM sale_payments WHERE sale_id = ?1", b4);
  }
  std::string customer(const std::string& name, const std::string& phone) {
    std::string id = add_customer(name, false);
    auto db = state.lock_db();
    db->run("UPDATE customers SET phone = ?1 WHERE id = ?2", phone, id);
    return id;
  }
  // Rings the bill up at that time; its id.
  std::string at(SysTime t, const Json& input) {
    set_clock_for_tests(t);
    Reply r = sell(input);
    set_clock_for_tests(catalogue_now());
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.ok ? r.value["id"].get<std::string>() : std::string();
  }
  Json list(Json filter) { return ok("list_sales", {{"filter", std::move(filter)}}); }
  std::vector<std::string> ids(const Json& answer) {
    std::vector<std::string> out;
    for (const auto& r : answer["rows"]) out.push_back(r["id"]);
    return out;
  }
  std::string ayesha, traders, b1, b2, b3, b4, b5;
};

Json month(Json more = Json::object()) {
  Json f = {{"from", "2025-03-01"}, {"to", "2025-03-31"}};
  f.update(more);
  return f;
}

TEST(ListSales, MatchesLocalDaysTheSearchAndTheCustomer) {
  History h;
  struct Case {
    const char* rule;
    Json filter;
    std::vector<std::string> rows;
    int64_t total;
  } cases[] = {
      {"no keys: today's completed bills, newest first", Json::object(), {h.b5, h.b4}, 50040},
      {"null keys count as absent", {{"from", nullptr}, {"q", nullptr}, {"limit", nullptr}}, {h.b5, h.b4}, 50040},
      {"00:30 local belongs to its local day; a voided bill never lists", {{"from", "2025-03-05"}, {"to", "2025-03-05"}},
       {h.b2}, 123450},
      {"23:59 local stays on its day", {{"from", "2025-03-04"}, {"to", "2025-03-04"}}, {h.b1}, 500},
      {"a whole month", month(), {h.b5, h.b4, h.b2, h.b1}, 173990},
      {"from after to", {{"from", "2025-03-10"}, {"to", "2025-03-04"}}, {}, 0},
      {"part of an invoice number", month({{"q", "00002"}}), {h.b2}, 123450},
      {"invoice letters in any case", month({{"q", "g1-0000"}}), {h.b5, h.b4, h.b2, h.b1}, 173990},
      {"part of a customer's name", month({{"q", "AYESHA"}}), {h.b2}, 123450},
      {"part of a customer's phone", month({{"q", "1234567"}}), {h.b2}, 123450},
      {"whole rupees of the total", month({{"q", "1234"}}), {h.b2}, 123450},
      {"whole rupees written with a comma do not match", month({{"q", "1,234"}}), {}, 0},
      {"whole rupees ignore the paisa", month({{"q", "250"}}), {h.b5, h.b4}, 50040},
      {"part of a serial, trimmed", month({{"q", "  643809 "}}), {h.b4}, 25000},
      {"only spaces match every bill", month({{"q", " \t "}}), {h.b5, h.b4, h.b2, h.b1}, 173990},
      {"a percent sign is a wildcard", month({{"q", "%"}}), {h.b5, h.b4, h.b2, h.b1}, 173990},
      {"nothing matches", month({{"q", "zzz"}}), {}, 0},
      {"one customer", month({{"customerId", h.ayesha}}), {h.b2}, 123450},
      {"one customer and a search of another's bill", month({{"customerId", h.ayesha}, {"q", "250"}}), {}, 0},
      {"an empty customer id is every customer", month({{"customerId", ""}}), {h.b5, h.b4, h.b2, h.b1}, 173990},
      {"a from that is not a date compares as text", {{"from", "2025-03"}, {"to", "2025-03-05"}}, {h.b2, h.b1}, 123950},
  };
  for (const auto& c : cases) {
    Json a = h.list(c.filter);
    EXPECT_EQ(h.ids(a), c.rows) << c.rule;
    EXPECT_EQ(a["count"], c.rows.size()) << c.rule;
    EXPECT_EQ(a["total"], c.total) << c.rule;
  }
}

// The serial test reads the lines through an index of only the lines that
// hold serials: a bill rung up after a first search is found by its serial,
// and every search answers as the plain reading of the lines does.
TEST(ListSales, TheSerialIndexAnswersAsTheLinesDo) {
  History h;
  EXPECT_EQ(h.ids(h.list(month({{"q", "8899"}}))), std::vector<std::string>{});
  Json six = SaleShop::bill(Json::array({SaleShop::line(h.phone, 2, "Piece")}), 50000);
  six["lines"][0]["serials"] = Json::array({"SN-778899", "SN-100200"});
  six["lines"][0]["unitPrice"] = 25000;
  six["lines"][0]["overrideNote"] = "Display pieces";
  std::string b6 = h.at(utc(2025, 3, 12, 5, 0, 0), six);
  const char* texts[] = {"8899", "sn-1002", "643809", "IMEI", "SN", "zzz", "250", "Ayesha"};
  std::vector<Json> indexed;
  for (const char* q : texts) indexed.push_back(h.list(month({{"q", q}})));
  EXPECT_EQ(h.ids(indexed[0]), std::vector<std::string>{b6});
  EXPECT_EQ(h.ids(indexed[4]), (std::vector<std::string>{b6}));
  {
    auto db = h.state.lock_db();
    db->exec("DROP INDEX ix_sale_lines_serials");
  }
  for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(h.list(month({{"q", texts[i]}})), indexed[i]) << texts[i];
}

TEST(ListSales, TheLimitCutsRowsButNotTheCountOrTotal) {
  History h;
  struct Case {
    Json limit;
    std::vector<std::string> rows;
  } cases[] = {
      {2, {h.b5, h.b4}},
      {4, {h.b5, h.b4, h.b2, h.b1}},
      {5, {h.b5, h.b4, h.b2, h.b1}},
      {0, {}},
      {-1, {h.b5, h.b4, h.b2, h.b1}},
      {300, {h.b5, h.b4, h.b2, h.b1}},
  };
  for (const auto& c : cases) {
    for (const char* q : {"", "g1-0000"}) {
      Json a = h.list(month({{"limit", c.limit}, {"q", q}}));
      EXPECT_EQ(h.ids(a), c.rows) << c.limit << " " << q;
      EXPECT_EQ(a["count"], 4) << c.limit << " " << q;
      EXPECT_EQ(a["total"], 173990) << c.limit << " " << q;
    }
  }
}

TEST(ListSales, ADayRunsFromLocalMidnightToLocalMidnight) {
  BillShop shop;
  struct Case {
    const char* rule;
    std::string created_at;  // as stored
    const char* day;         // the local day it lists under
  } cases[] = {
      {"the last millisecond of 4 March", "2025-03-04T18:59:59.999Z", "2025-03-04"},
      {"local midnight starts 5 March", "2025-03-04T19:00:00.000Z", "2025-03-05"},
      {"a stamp without milliseconds at midnight", "2025-03-04T19:00:00Z", "2025-03-05"},
      {"a stamp without milliseconds before midnight", "2025-03-04T18:59:59Z", "2025-03-04"},
      {"the last moment of 5 March", "2025-03-05T18:59:59.999Z", "2025-03-05"},
      {"local midnight starts 6 March", "2025-03-05T19:00:00.000Z", "2025-03-06"},
  };
  for (const auto& c : cases) {
    std::string id = shop.ring_up({.lines = {{.product_id = shop.brufen, .batches = {{shop.brufen_x, 1}}}}});
    {
      auto db = shop.state.lock_db();
      db->run("UPDATE sales SET created_at = ?1 WHERE id = ?2", c.created_at, id);
    }
    for (const char* day : {"2025-03-04", "2025-03-05", "2025-03-06"}) {
      Json a = shop.ok("list_sales", {{"filter", {{"from", day}, {"to", day}}}});
      bool listed = false;
      for (const auto& r : a["rows"]) listed = listed || r["id"] == id;
      EXPECT_EQ(listed, std::string(day) == c.day) << c.rule << " on " << day;
    }
    auto db = shop.state.lock_db();
    db->run("UPDATE sales SET status = 'voided' WHERE id = ?1", id);
  }
}

TEST(ListSales, ThreeHundredRowsByDefaultAndTheCountOfAll) {
  BillShop shop;
  for (int i = 0; i < 450; ++i)
    shop.ring_up({.lines = {{.product_id = shop.brufen, .unit_price = 100 + i, .batches = {{shop.brufen_x, 0}}}},
                  .at = catalogue_now() - std::chrono::seconds(i)});
  for (const char* q : {"", "G1-"}) {
    Json a = shop.ok("list_sales", {{"filter", {{"q", q}}}});
    ASSERT_EQ(a["rows"].size(), 300u) << q;
    EXPECT_EQ(a["count"], 450) << q;
    EXPECT_EQ(a["total"], 450 * 100 + 449 * 450 / 2) << q;
    EXPECT_EQ(a["rows"][0]["total"], 100) << q;
    EXPECT_EQ(a["rows"][299]["total"], 399) << q;
  }
}

TEST(ListSales, RowsCarryTheirFieldsInOrder) {
  History h;
  Json a = h.list(month());
  ASSERT_EQ(a["rows"].size(), 4u);
  Json b2 = {{"id", h.b2},           {"invoiceNo", "G1-00002"}, {"createdAt", "2025-03-04T19:30:00.000Z"},
             {"customerId", h.ayesha}, {"customerName", "Ayesha Khan"}, {"items", 2},
             {"total", 123450},      {"methods", "cash, card"}, {"userName", "Sana"},
             {"returned", 0}};
  EXPECT_EQ(a["rows"][2].dump(), b2.dump());
  Json b4 = {{"id", h.b4},        {"invoiceNo", "G1-00004"}, {"createdAt", "2025-03-10T05:00:00.000Z"},
             {"customerId", nullptr}, {"customerName", nullptr}, {"items", 2},
             {"total", 25000},    {"methods", ""},           {"userName", "Sana"},
             {"returned", 0}};
  EXPECT_EQ(a["rows"][1].dump(), b4.dump());
  std::vector<std::string> keys;
  for (auto it = a.begin(); it != a.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"rows", "count", "total"}));
}

TEST(ListSales, ACashiersBillsShowTheirName) {
  History h;
  h.sign_in("cashier");
  std::string b6 = h.at(catalogue_now(), SaleShop::bill(Json::array({SaleShop::line(h.panadol, 4)}), 1000));
  Json a = h.list(Json::object());
  ASSERT_EQ(a["rows"].size(), 3u);
  EXPECT_EQ(a["rows"][0]["id"], b6);
  EXPECT_EQ(a["rows"][0]["userName"], "Bilal");
  EXPECT_EQ(a["rows"][1]["userName"], "Sana");
}

TEST(ListSales, NeedsASessionAndAFilterOfTheRightShape) {
  History h;
  struct Case {
    const char* rule;
    Json args;
    const char* code;
  } cases[] = {
      {"no filter", Json::object(), "refused"},
      {"a limit that is text", {{"filter", {{"limit", "5"}}}}, "refused"},
      {"a fractional limit", {{"filter", {{"limit", 2.5}}}}, "refused"},
      {"a date that is a number", {{"filter", {{"from", 20250301}}}}, "refused"},
      {"a filter that is a list", {{"filter", Json::array({"2025-03-01", "2025-03-31", "zzz"})}}, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(code_of(h.call("list_sales", c.args)), c.code) << c.rule;
  h.sign_out();
  Reply r = h.call("list_sales", {{"filter", Json::object()}});
  EXPECT_EQ(code_of(r), "no_session");
}

}  // namespace
}  // namespace tillane::testing

namespace tillane::testing {
namespace {

class TillShop : public SaleShop {
 public:
  Json rung_up(const Json& input) {
    Reply r = sell(input);
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value;
  }
  Json bill_of(const std::string& id) { return ok("get_sale", {{"id", id}}); }
  static Json back(const std::string& line_id, int64_t qty) { return {{"saleLineId", line_id}, {"qtyBase", qty}}; }
  Json give_back(const std::string& sale, Json lines, const std::string& method) {
    return ok("create_return_cmd", {{"input",
                                     {{"saleId", sale}, {"lines", std::move(lines)}, {"reason", "Not needed"},
                                      {"refundMethod", method}}}});
  }
};

TEST(TillHistory, ABillRungUpListsAsItsDetailReads) {
  TillShop shop;
  Json input = SaleShop::bill(Json::array({SaleShop::line(shop.phone, 1, "Piece"), SaleShop::line(shop.panadol, 2)}), 0);
  input["lines"][0]["serials"] = Json::array({"IMEI-356938035643809"});
  input["customerId"] = shop.trader;
  input["payments"] = Json::array({SaleShop::pay("card", 1500000), {{"method", "cash"}, {"amount", 500500}, {"tendered", 600000}}});
  Json sale = shop.rung_up(input);
  ASSERT_EQ(sale["lines"].size(), 2u);
  struct Case {
    const char* rule;
    Json filter;
    bool listed;
  } cases[] = {
      {"today", Json::object(), true},
      {"part of the serial", {{"q", "35643809"}}, true},
      {"the invoice in lower case", {{"q", "g1-00001"}}, true},
      {"the customer", {{"customerId", shop.trader}}, true},
      {"another customer", {{"customerId", shop.walkin_credit}}, false},
      {"yesterday", {{"from", "2025-03-09"}, {"to", "2025-03-09"}}, false},
  };
  auto check = [&](int64_t returned) {
    Json bill = shop.bill_of(sale["id"]);
    for (const auto& c : cases) {
      Json a = shop.ok("list_sales", {{"filter", c.filter}});
      ASSERT_EQ(a["rows"].size(), c.listed ? 1u : 0u) << c.rule;
      EXPECT_EQ(a["count"], c.listed ? 1 : 0) << c.rule;
      if (!c.listed) continue;
      const Json& row = a["rows"][0];
      EXPECT_EQ(row["id"], bill["id"]) << c.rule;
      EXPECT_EQ(row["invoiceNo"], bill["invoiceNo"]) << c.rule;
      EXPECT_EQ(row["createdAt"], bill["createdAt"]) << c.rule;
      EXPECT_EQ(row["customerName"], bill["customerName"]) << c.rule;
      EXPECT_EQ(row["items"], bill["lines"].size()) << c.rule;
      EXPECT_EQ(row["total"], bill["total"]) << c.rule;
      EXPECT_EQ(a["total"], bill["total"]) << c.rule;
      EXPECT_EQ(row["methods"], "card, cash") << c.rule;
      EXPECT_EQ(row["userName"], bill["userName"]) << c.rule;
      EXPECT_EQ(row["returned"], bill["returnsTotal"]) << c.rule;
      EXPECT_EQ(row["returned"], returned) << c.rule;
    }
  };
  check(0);
  // A bill rung up at 00:30 local time, still the evening before in UTC,
  // lists under its local day.
  set_clock_for_tests(utc(2025, 3, 4, 19, 30, 0));
  Json late = shop.rung_up(SaleShop::bill(Json::array({SaleShop::line(shop.panadol, 2)}), 500));
  set_clock_for_tests(catalogue_now());
  struct Day {
    const char* day;
    size_t rows;
  } days[] = {{"2025-03-04", 0}, {"2025-03-05", 1}, {"2025-03-06", 0}};
  for (const auto& d : days) {
    Json a = shop.ok("list_sales", {{"filter", {{"from", d.day}, {"to", d.day}}}});
    ASSERT_EQ(a["rows"].size(), d.rows) << d.day;
    for (const auto& row : a["rows"]) EXPECT_EQ(row["id"], late["id"]) << d.day;
  }
  Json r = shop.give_back(sale["id"], Json::array({TillShop::back(sale["lines"][1]["id"], 1)}), "original");
  EXPECT_EQ(r["total"], 250);
  check(250);
}

}  // namespace
}  // namespace tillane::testing
