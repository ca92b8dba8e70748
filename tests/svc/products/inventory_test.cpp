// The inventory list: tabs, counts, the stock value and paging.
#include <gtest/gtest.h>

#include "svc/products/catalogue_fixture.h"

namespace tillane::testing {
namespace {

std::vector<std::string> names(const Json& list) {
  std::vector<std::string> out;
  for (const auto& r : list["rows"]) out.push_back(r["name"]);
  return out;
}

class InventoryShop : public Catalogue {
 public:
  InventoryShop() {
    int n = 0;
    auto product = [&](const std::string& name, Json extra) {
      Json in = with_tracking(simple_product(name));
      in["sku"] = std::string("K") + static_cast<char>('a' + n++);  // made codes would carry random id digits
      in.update(extra);
      return add(in);
    };
    std::string a = product("amoxil", {{"minStock", 10}});
    stock(a, "A1", 5, 4.0, std::string("2025-05-01"));  // within 90 days
    product("Brufen", {{"category", "Pain"}});
    std::string c = product("Calpol", {{"minStock", 2}, {"manufacturer", "GSK"}});
    stock(c, "C1", 3, 1.0, std::string("2025-02-10"));  // expired last month
    std::string d = product("Disprin", {{"pharma", {{"rxRequired", true}}}, {"barcode", "4001"}});
    stock(d, "D1", 100, 0.5, std::string("2027-01-01"));
    std::string e = add([&] {
      Json in = simple_product("Etorix");
      in["sku"] = "Kz";
      in["category"] = "Pain";
      in["pharma"] = {{"controlledSchedule", "Schedule H"}, {"generic", "Etoricoxib"}};
      return in;
    }());
    stock(e, "STOCK", 50, 2.0);
    std::string f = product("Zinc Old", Json::object());
    stock(f, "F1", 10, 2.0, std::string("2026-01-01"));
    ok("archive_product", {{"id", f}});
  }
};

TEST(ListProducts, EmptyShopHasNothingAndZeroCounts) {
  Catalogue shop;
  Json r = shop.ok("list_products", {{"filter", Json::object()}});
  EXPECT_TRUE(r["rows"].empty());
  EXPECT_EQ(r["total"], 0);
  EXPECT_EQ(r["counts"], (Json{{"all", 0}, {"low", 0}, {"out", 0}, {"expiring", 0}, {"rx", 0}, {"controlled", 0}}));
  EXPECT_EQ(r["stockValue"], 0.0);
}

TEST(ListProducts, CountsEveryTabAndValuesSellableStock) {
  InventoryShop shop;
  Json r = shop.ok("list_products", {{"filter", Json::object()}});
  EXPECT_EQ(names(r), (std::vector<std::string>{"amoxil", "Brufen", "Calpol", "Disprin", "Etorix"}));
  EXPECT_EQ(r["total"], 5);
  EXPECT_EQ(r["counts"], (Json{{"all", 5}, {"low", 2}, {"out", 2}, {"expiring", 2}, {"rx", 2}, {"controlled", 1}}));
  EXPECT_DOUBLE_EQ(r["stockValue"].get<double>(), 5 * 4.0 + 100 * 0.5 + 50 * 2.0 + 10 * 2.0)
      << "archived products count, expired batches do not";
  EXPECT_TRUE(r["rows"][0]["batches"].empty());
  EXPECT_FALSE(r["rows"][0]["units"].empty());
}

TEST(ListProducts, TabsSearchCategoryAndPaging) {
  InventoryShop shop;
  struct Case {
    Json filter;
    std::vector<std::string> rows;
  } cases[] = {
      {{{"tab", "low"}}, {"amoxil", "Calpol"}},
      {{{"tab", "out"}}, {"Brufen", "Calpol"}},
      {{{"tab", "expiring"}}, {"amoxil", "Calpol"}},
      {{{"tab", "rx"}}, {"Disprin", "Etorix"}},
      {{{"tab", "controlled"}}, {"Etorix"}},
      {{{"tab", "Low"}}, {"amoxil", "Brufen", "Calpol", "Disprin", "Etorix"}},
      {{{"q", "  AMOX% "}}, {"amoxil"}},
      {{{"q", "   "}}, {"amoxil", "Brufen", "Calpol", "Disprin", "Etorix"}},
      {{{"q", "gsk"}}, {"Calpol"}},
      {{{"q", "etoricox"}}, {"Etorix"}},
      {{{"q", "4001"}}, {"Disprin"}},
      {{{"q", "400"}}, {}},
      {{{"category", "Pain"}}, {"Brufen", "Etorix"}},
      {{{"category", ""}}, {"amoxil", "Brufen", "Calpol", "Disprin", "Etorix"}},
      {{{"category", "Pain"}, {"q", "etor"}}, {"Etorix"}},
      {{{"category", "pain"}}, {}},
      {{{"limit", 2}, {"offset", 2}}, {"Calpol", "Disprin"}},
      {{{"limit", -3}}, {}},
      {{{"tab", "out"}, {"category", "Pain"}}, {"Brufen"}},
  };
  for (const auto& c : cases) {
    Json r = shop.ok("list_products", {{"filter", c.filter}});
    EXPECT_EQ(names(r), c.rows) << c.filter.dump();
    EXPECT_EQ(r["counts"]["all"], 5) << "counts ignore the filter";
    EXPECT_EQ(r["counts"]["out"], 2);
  }
  EXPECT_EQ(code_of(shop.call("list_products", {{"filter", {{"limit", "5"}}}})), "refused");
  EXPECT_EQ(code_of(shop.call("list_products", Json::object())), "refused");
}

TEST(ListProducts, HidesTheStockValueWithoutViewProfit) {
  InventoryShop shop;
  shop.sign_in("cashier");
  Json r = shop.ok("list_products", {{"filter", Json::object()}});
  EXPECT_EQ(r["stockValue"], 0.0);
  ASSERT_EQ(r["rows"].size(), 5u);
  for (const auto& row : r["rows"]) EXPECT_EQ(row["avgCost"], 0.0);
  shop.add_user("store", "Warehouse", "4444");
  shop.sign_in("store");
  r = shop.ok("list_products", {{"filter", Json::object()}});
  EXPECT_EQ(r["stockValue"], 0.0) << "receive_purchases shows costs but not the stock value";
  ASSERT_EQ(r["rows"].size(), 5u);
  EXPECT_EQ(r["rows"][0]["avgCost"], 4.0);
}

}  // namespace
}  // namespace tillane::testing
