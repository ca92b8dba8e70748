// Search ranking, the search patterns, barcode and weighed-label lookup,
// alternatives, generic names and categories.
#include <gtest/gtest.h>

#include <algorithm>

#include "svc/products/catalogue_fixture.h"
#include "svc/products/inventory.h"
#include "svc/products/search.h"

namespace tillane::testing {
namespace {

std::vector<std::string> names(const Json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["name"].get<std::string>() + (r["attributes"].is_null() ? "" : " " + r["attributes"].dump()));
  return out;
}

class SearchShop : public Catalogue {
 public:
  SearchShop() {
    int n = 0;
    auto product = [&](const std::string& name, Json extra, int64_t qty) {
      Json in = simple_product(name);
      in["sku"] = std::string("K") + static_cast<char>('a' + n++);  // made codes would carry random id digits
      in.update(extra);
      std::string id = add(in);
      if (qty > 0) stock(id, "B1", qty, 1.0);
      return id;
    };
    amoxicillin = product("Amoxicillin 250", {{"pharma", {{"generic", "Amoxicillin"}, {"strength", "250mg"}}}}, 10);
    product("Amoxan", {{"pharma", {{"generic", "amoxicillin"}}}}, 0);
    product("Co-Amoxiclav", Json::object(), 5);
    product("Amoxil Forte", {{"pharma", {{"generic", "AMOXICILLIN"}}}}, 3);
    product("Shirt", {{"attributes", {{"Size", "M"}, {"Colour", "Blue"}}}}, 2);
    product("Shirt", {{"attributes", {{"Size", "L"}, {"Colour", "Maroon"}}}}, 2);
    product("Shirt Medium", Json::object(), 2);
    panadol = product("Panadol", {{"barcode", "8964000123456"},
                                  {"pharma", {{"strength", "500mg"}}},
                                  {"units", Json::array({{{"name", "Tablet"}, {"factor", 1}, {"price", 10}},
                                                         {{"name", "Strip"}, {"factor", 10}, {"price", 90}, {"barcode", "8964000999999"}}})}},
                      20);
    std::string old = product("Amoxil Old", Json::object(), 4);
    ok("archive_product", {{"id", old}});
  }
  std::string amoxicillin, panadol;
};

TEST(SearchPatterns, RemoveWildcardsAsTheRulesSay) {
  auto p = search_patterns("50%");
  EXPECT_EQ(p.contains, "%50%");
  p = search_patterns("a_b");
  EXPECT_EQ(p.contains, "%ab%");
  EXPECT_EQ(p.prefix, "a_b%");
  EXPECT_EQ(p.words, "%a_b%");
  p = search_patterns("amox 500");
  EXPECT_EQ(p.words, "%amox%500%");
  EXPECT_EQ(p.attr_word, "%\"500\"%");
  EXPECT_EQ(p.exact, "amox 500");
  EXPECT_EQ(search_patterns("shirt\xc2\xa0 m").words, "%shirt%m%") << "split at Unicode white space";
}

TEST(SearchProducts, RanksStockThenAttributesThenPrefixThenName) {
  SearchShop shop;
  EXPECT_EQ(names(shop.ok("search_products", {{"q", "amox"}})),
            (std::vector<std::string>{"Amoxicillin 250", "Amoxil Forte", "Co-Amoxiclav", "Amoxan"}));
  EXPECT_EQ(names(shop.ok("search_products", {{"q", "shirt m"}})),
            (std::vector<std::string>{R"(Shirt {"Colour":"Blue","Size":"M"})", R"(Shirt {"Colour":"Maroon","Size":"L"})",
                                      "Shirt Medium"}));
  EXPECT_EQ(names(shop.ok("search_products", {{"q", "panadol 500"}})), (std::vector<std::string>{"Panadol"}));
  EXPECT_EQ(names(shop.ok("search_products", {{"q", "  AMOXICILLIN "}, {"limit", 2}})),
            (std::vector<std::string>{"Amoxicillin 250", "Amoxil Forte"}))
      << "generic names match, ignoring case";
}

TEST(SearchProducts, MatchesBarcodesExactlyAndTypedWildcardsLiterally) {
  SearchShop shop;
  EXPECT_EQ(names(shop.ok("search_products", {{"q", "8964000999999"}})), (std::vector<std::string>{"Panadol"}));
  EXPECT_EQ(names(shop.ok("search_products", {{"q", "8964000123456"}})), (std::vector<std::string>{"Panadol"}));
  EXPECT_TRUE(shop.ok("search_products", {{"q", "896400012345"}}).empty()) << "barcodes are not patterns";
  EXPECT_TRUE(shop.ok("search_products", {{"q", "%"}}).size() == 8u) << "a lone % matches every active product";
  EXPECT_EQ(names(shop.ok("search_products", {{"q", "50%"}})), (std::vector<std::string>{"Amoxicillin 250", "Panadol"}));
  EXPECT_TRUE(shop.ok("search_products", {{"q", "   "}}).empty());
  EXPECT_EQ(names(shop.ok("search_products", {{"q", "am_x"}})), names(shop.ok("search_products", {{"q", "amox"}})))
      << "the words pattern keeps _ as one character";
  EXPECT_EQ(names(shop.ok("search_products", {{"q", "co-amox"}})), (std::vector<std::string>{"Co-Amoxiclav"}));
}

TEST(SearchProducts, LimitIsTwelveByDefaultAndClampedToOneToFifty) {
  Catalogue shop;
  {
    auto db = shop.state.lock_db();
    for (int i = 0; i < 60; ++i)
      db->run("INSERT INTO products (id, name, created_at, updated_at) VALUES (?1, ?2, 'x', 'x')",
              "p" + std::to_string(i), "Item " + std::to_string(100 + i));
  }
  struct Case {
    Json limit;
    size_t rows;
  } cases[] = {{nullptr, 12}, {100, 50}, {7, 7}, {0, 1}, {-1, 1}};
  for (const auto& c : cases) {
    Json args{{"q", "item"}};
    if (!c.limit.is_null()) args["limit"] = c.limit;
    EXPECT_EQ(shop.ok("search_products", args).size(), c.rows) << c.limit.dump();
  }
  EXPECT_EQ(code_of(shop.call("search_products", {{"q", "item"}, {"limit", 2.5}})), "refused");
  shop.sign_out();
  EXPECT_EQ(code_of(shop.call("search_products", {{"q", "item"}})), "no_session");
}

TEST(FindByBarcode, ReadsProductUnitAndWeighedLabelCodes) {
  SearchShop shop;
  Json own = shop.ok("find_by_barcode", {{"code", " 8964000123456 "}});
  EXPECT_EQ(own["product"]["name"], "Panadol");
  EXPECT_EQ(own["unitName"], "Strip") << "the default unit";
  EXPECT_TRUE(own["weightG"].is_null());
  EXPECT_FALSE(own["product"]["batches"].empty());
  Json pack = shop.ok("find_by_barcode", {{"code", "8964000999999"}});
  EXPECT_EQ(pack["unitName"], "Strip");
  EXPECT_TRUE(shop.ok("find_by_barcode", {{"code", ""}}).is_null());
  EXPECT_TRUE(shop.ok("find_by_barcode", {{"code", "123"}}).is_null());

  Json atta = simple_product("Atta");
  atta["soldByWeight"] = true;
  atta["sku"] = "1234";
  atta["units"] = Json::array({{{"name", "g"}, {"factor", 1}, {"price", 1}}, {{"name", "kg"}, {"factor", 1000}, {"price", 900}}});
  shop.add(atta);
  Json label = shop.ok("find_by_barcode", {{"code", "2001234001502"}});
  EXPECT_EQ(label["product"]["name"], "Atta");
  EXPECT_EQ(label["weightG"], 150);
  EXPECT_EQ(label["unitName"], "kg");
  EXPECT_TRUE(shop.ok("find_by_barcode", {{"code", "2001234001503"}}).is_null()) << "bad check digit";
  EXPECT_TRUE(shop.ok("find_by_barcode", {{"code", "2001234000000"}}).is_null()) << "zero weight";
  EXPECT_EQ(shop.ok("find_by_barcode", {{"code", "2901234002502"}})["weightG"], 250) << "the second digit is not read";
}

TEST(FindByBarcode, AProductBarcodeWinsOverALabelReading) {
  Catalogue shop;
  Json in = simple_product("Gift Card");
  in["barcode"] = "2000000000008";
  shop.add(in);
  Json hit = shop.ok("find_by_barcode", {{"code", "2000000000008"}});
  EXPECT_EQ(hit["product"]["name"], "Gift Card");
  EXPECT_TRUE(hit["weightG"].is_null());
  EXPECT_EQ(hit["unitName"], "Tablet");
}

TEST(WeighedLabel, ParsesItemCodeWeightAndCheckDigit) {
  auto l = parse_weighed_label("2001234001502");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->item_code, "01234");
  EXPECT_EQ(l->item_code_short, "1234");
  EXPECT_EQ(l->grams, 150);
  for (const char* bad : {"2001234001503", "1001234001502", "200123400150", "20012340015020", "20012340015a2"})
    EXPECT_FALSE(parse_weighed_label(bad)) << bad;
}

TEST(ProductAlternatives, SameGenericInStockOtherThanItself) {
  SearchShop shop;
  EXPECT_EQ(names(shop.ok("product_alternatives", {{"productId", shop.amoxicillin}})),
            (std::vector<std::string>{"Amoxil Forte"}));
  EXPECT_TRUE(shop.ok("product_alternatives", {{"productId", shop.panadol}}).empty());
  EXPECT_TRUE(shop.ok("product_alternatives", {{"productId", "nope"}}).empty());
}

TEST(ProductLists, GenericsAndCategories) {
  Catalogue shop;
  const char* generics[] = {"Paracetamol", "paroxetine", "Pantoprazole", "Parecoxib", "Para-1", "Para-2", "Para-3",
                            "Para-4", "Para-5", "Ibuprofen"};
  for (const char* g : generics) {
    Json in = simple_product(std::string("X ") + g);
    in["pharma"] = {{"generic", g}};
    in["category"] = std::string(g).substr(0, 1) == "I" ? "analgesic" : "Pain";
    shop.add(in);
  }
  Json in = simple_product("Old");
  in["category"] = "Archived";
  shop.ok("archive_product", {{"id", shop.add(in)}});
  Json g = shop.ok("product_generics", {{"q", " par"}});
  EXPECT_EQ(g, Json::array({"Para-1", "Para-2", "Para-3", "Para-4", "Para-5", "Paracetamol", "Parecoxib", "paroxetine"}));
  EXPECT_EQ(shop.ok("product_generics", {{"q", ""}}).size(), 8u);
  EXPECT_EQ(shop.ok("product_categories"), Json::array({"Archived", "Pain", "analgesic"}));
}

// Typed "%" and "_" follow one rule per reader, and the catalogue index
// follows it exactly as the plain SQL does.
TEST(TypedWildcards, FollowOneRulePerReader) {
  Catalogue shop;
  int n = 0;
  auto add = [&](const char* name, Json extra = Json::object()) {
    Json in = simple_product(name);
    in["sku"] = "S" + std::to_string(++n);  // made codes would carry letters of the name
    in.update(extra);
    shop.add(in);
  };
  for (const char* name : {"a_b", "axb", "ab", "a b", "50% Off", "500 Pills"}) add(name);
  add("Zinc", {{"pharma", {{"generic", "Zinc sulfate"}}}});
  add("Moxen", {{"pharma", {{"generic", "Amoxicillin"}}}});
  using Names = std::vector<std::string>;
  auto sorted = [](Names n) {
    std::sort(n.begin(), n.end());
    return n;
  };
  struct Case {
    const char* reader;
    const char* typed;
    Names want;
  } cases[] = {
      // The search: "%" dropped everywhere, "_" dropped from the contains pattern
      // only and one character in the words pattern.
      {"search", "a_b", {"a b", "a_b", "ab", "axb"}},
      {"search", "50%", {"50% Off", "500 Pills"}},
      {"search", "%off", {"50% Off"}},
      {"search", "x_", {"axb", "Moxen"}},
      // The inventory list: the contains pattern alone.
      {"list", "a_b", {"ab"}},
      {"list", "50%", {"50% Off", "500 Pills"}},
      {"list", "%off", {"50% Off"}},
      {"list", "x_", {"axb", "Moxen"}},
      // Generic-name suggestions: the typed text as a LIKE prefix, wildcards and all.
      {"generics", "%cillin", {"Amoxicillin"}},
      {"generics", "_inc", {"Zinc sulfate"}},
      {"generics", "zinc%", {"Zinc sulfate"}},
      {"generics", "cillin", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " " + c.typed);
    Names got;
    if (std::string(c.reader) == "search") {
      Json rows = shop.ok("search_products", {{"q", c.typed}, {"limit", 50}});
      for (const auto& r : rows) got.push_back(r["name"]);
      auto db = shop.state.lock_db();
      Names plain;
      for (const auto& p : search_products_plain(*db, c.typed, 50)) plain.push_back(p.name);
      EXPECT_EQ(got, plain) << "index and plain SQL";
    } else if (std::string(c.reader) == "list") {
      Json list = shop.ok("list_products", {{"filter", {{"q", c.typed}}}});
      for (const auto& r : list["rows"]) got.push_back(r["name"]);
      auto db = shop.state.lock_db();
      ListFilter f;
      f.q = c.typed;
      EXPECT_EQ(list_products_plain(*db, *shop.state.session_copy(), f)["rows"], list["rows"]) << "index and plain SQL";
    } else {
      for (const auto& g : shop.ok("product_generics", {{"q", c.typed}})) got.push_back(g);
    }
    EXPECT_EQ(sorted(got), sorted(c.want));
  }
}

}  // namespace
}  // namespace tillane::testing
