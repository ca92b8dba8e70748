// Names, notes and search texts longer than any shop needs are refused with a
// clear message, write nothing, and never reach SQLite as an oversized pattern.
#include <gtest/gtest.h>

#include <functional>

#include "base/limits.h"
#include "svc/customers/customer_fixture.h"

namespace tillane::testing {
namespace {

const std::string kName201(201, 'n');
const std::string kNote2001(2001, 'x');

struct Long {
  const char* rule;
  const char* command;
  std::function<Json(CustomerShop&)> args;
  std::string message;
};

Json product(const std::string& name) {
  return {{"name", name}, {"units", Json::array({{{"name", "Tablet"}, {"factor", 1}, {"price", 100}}})}};
}
Json sale(CustomerShop& s, const std::string& key, const std::string& value) {
  Json in = SaleShop::bill(Json::array({SaleShop::line(s.panadol, 2)}), 500);
  in[key] = value;
  return {{"input", in}};
}

TEST(TextLengths, LongNamesAndNotesAreRefusedAndWriteNothing) {
  const std::vector<Long> cases = {
      {"product name", "save_product_cmd", [](CustomerShop&) { return Json{{"input", product(kName201)}}; },
       "The product name can't be longer than 200 characters."},
      {"a million-character product name", "save_product_cmd",
       [](CustomerShop&) { return Json{{"input", product(std::string(1'000'000, 'p'))}}; },
       "The product name can't be longer than 200 characters."},
      {"product generic", "save_product_cmd",
       [](CustomerShop&) {
         Json p = product("Ok");
         p["pharma"] = {{"generic", kName201}};
         return Json{{"input", p}};
       },
       "Each field of a product can't be longer than 200 characters."},
      {"customer name", "save_customer", [](CustomerShop&) { return Json{{"input", {{"name", kName201}}}}; },
       "The customer's name can't be longer than 200 characters."},
      {"customer notes", "save_customer",
       [](CustomerShop&) { return Json{{"input", {{"name", "Ok"}, {"notes", kNote2001}}}}; },
       "Notes can't be longer than 2,000 characters."},
      {"supplier name", "save_supplier",
       [](CustomerShop&) { return Json{{"input", {{"name", kName201}, {"termsDays", 0}}}}; },
       "The supplier's name can't be longer than 200 characters."},
      {"supplier address", "save_supplier",
       [](CustomerShop&) { return Json{{"input", {{"name", "Ok"}, {"termsDays", 0}, {"address", kNote2001}}}}; },
       "The address can't be longer than 2,000 characters."},
      {"doctor name", "save_doctor", [](CustomerShop&) { return Json{{"input", {{"name", "Dr. " + kName201}}}}; },
       "The doctor's name can't be longer than 200 characters."},
      {"staff name", "save_user",
       [](CustomerShop& s) {
         return Json{{"input", {{"name", kName201}, {"roleId", s.role_id("Cashier")}, {"pin", "8642"}, {"active", true}}}};
       },
       "The name can't be longer than 200 characters."},
      {"prescription notes", "save_prescription",
       [](CustomerShop& s) {
         Json line = {{"productId", s.panadol}, {"dose", 1}, {"frequency", "1+0+1"}, {"days", 5}, {"qtyBase", 10}};
         return Json{{"input",
                      {{"customerId", s.walkin_credit}, {"dateWritten", "2025-03-01"}, {"lines", Json::array({line})},
                       {"notes", kNote2001}}}};
       },
       "Notes can't be longer than 2,000 characters."},
      {"paper prescription note on a bill", "complete_sale_cmd",
       [](CustomerShop& s) { return sale(s, "rxNote", kNote2001); },
       "The prescription note can't be longer than 2,000 characters."},
      {"serial number", "complete_sale_cmd",
       [](CustomerShop& s) {
         Json l = SaleShop::line(s.phone, 1, "Piece");
         l["serials"] = Json::array({kName201});
         return Json{{"input", SaleShop::bill(Json::array({l}), 2000000)}};
       },
       "A serial number can't be longer than 200 characters."},
      {"expense description", "save_expense",
       [](CustomerShop&) {
         return Json{{"input",
                      {{"date", "2025-03-10"}, {"category", "Rent"}, {"description", kNote2001}, {"amount", 500},
                       {"paidFrom", "bank"}}}};
       },
       "The description can't be longer than 2,000 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    CustomerShop shop;
    Json args = c.args(shop);
    shop.expect_refused(c.command, args, "invalid", c.message);
  }
}

TEST(TextLengths, NamesAndNotesAtTheirMostAreKept) {
  CustomerShop shop;
  std::string name(200, 'n');
  for (int i = 0; i < 10; ++i) name[static_cast<size_t>(i)] = static_cast<char>('a' + i);
  Json c = shop.saved({{"name", name}, {"notes", std::string(2000, 'x')}});
  EXPECT_EQ(c["name"], name);
  EXPECT_EQ(shop.ok("search_customers", {{"q", name}}).size(), 1u);
}

struct Search {
  const char* command;
  std::function<Json(const std::string&)> args;
};

TEST(TextLengths, SearchesPastTheMostAreRefusedNotSentToSqlite) {
  const std::vector<Search> searches = {
      {"list_sales", [](const std::string& q) { return Json{{"filter", {{"q", q}}}}; }},
      {"search_customers", [](const std::string& q) { return Json{{"q", q}}; }},
      {"list_customers", [](const std::string& q) { return Json{{"filter", "all"}, {"q", q}}; }},
      {"list_customers", [](const std::string& q) { return Json{{"filter", "balance"}, {"q", q}}; }},
      {"list_prescriptions", [](const std::string& q) { return Json{{"filter", "all"}, {"q", q}}; }},
      {"search_products", [](const std::string& q) { return Json{{"q", q}}; }},
      {"list_products", [](const std::string& q) { return Json{{"filter", {{"q", q}}}}; }},
      {"product_generics", [](const std::string& q) { return Json{{"q", q}}; }},
      {"list_purchases", [](const std::string& q) { return Json{{"q", q}}; }},
      {"list_audit", [](const std::string& q) { return Json{{"q", q}}; }},
  };
  CustomerShop shop;
  // Digits too: a customer search also matches phones by their digits.
  for (const std::string& q : {std::string(50'000, 'a'), std::string(60'000, '5'), std::string(201, 'a')}) {
    for (const auto& s : searches) {
      SCOPED_TRACE(std::string(s.command) + " " + std::to_string(q.size()));
      Reply r = shop.call(s.command, s.args(q));
      EXPECT_EQ(code_of(r), "invalid");
      EXPECT_EQ(message_of(r), "The search text can't be longer than 200 characters.");
    }
  }
  // 200 characters, padded with spaces that are trimmed away, are searched.
  std::string most = "  " + std::string(200, '%') + "  ";
  for (const auto& s : searches) {
    SCOPED_TRACE(s.command);
    EXPECT_EQ(code_of(shop.call(s.command, s.args(most))), "ok");
  }
}

}  // namespace
}  // namespace tillane::testing
