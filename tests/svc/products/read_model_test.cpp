// The product read model: stock figures, the record's JSON and cost masking.
#include <gtest/gtest.h>

#include "svc/products/catalogue_fixture.h"
#include "svc/products/read_model.h"

namespace tillane::testing {
namespace {

Product load(Catalogue& shop, const std::string& id) {
  auto db = shop.state.lock_db();
  return load_product(*db, id);
}

TEST(ReadModel, WritesTheThirtySixKeysInOrder) {
  Catalogue shop;
  std::string id = shop.add(simple_product("Panadol"));
  Json j = shop.ok("get_product", {{"id", id}})["product"];
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "name", "manufacturer", "category", "barcode", "sku", "baseUnit", "defaultUnit",
                      "minStock", "reorderLevel", "supplierId", "supplierName", "rack", "maxDiscountPct",
                      "trackExpiry", "active", "generic", "strength", "dosageForm", "rxRequired", "controlled",
                      "allergyClass", "coldChain", "soldByWeight", "variantOf", "attributes", "trackSerial",
                      "warrantyMonths", "sellable", "expiredQty", "nextExp", "batchCount", "avgCost", "sold30",
                      "units", "batches"}));
  EXPECT_TRUE(j["maxDiscountPct"].is_number_float());
}

TEST(ReadModel, ProductWithoutBatchesOrPharmacyRow) {
  Catalogue shop;
  std::string id = shop.add(with_tracking(simple_product("Syrup")));
  Product p = load(shop, id);
  EXPECT_EQ(p.sellable, 0);
  EXPECT_EQ(p.expired_qty, 0);
  EXPECT_FALSE(p.next_exp);
  EXPECT_EQ(p.batch_count, 0);
  EXPECT_EQ(p.avg_cost, 0);
  EXPECT_TRUE(p.batches.empty());
  EXPECT_FALSE(p.generic || p.strength || p.dosage_form || p.controlled || p.allergy_class);
  EXPECT_FALSE(p.rx_required || p.cold_chain);
}

TEST(ReadModel, StockFiguresFollowExpiryToday) {
  Catalogue shop;
  std::string id = shop.add(with_tracking(simple_product("Amoxil")));
  shop.stock(id, "TODAY", 10, 5.0, std::string("2025-03-10"));
  shop.stock(id, "OLD", 30, 7.0, std::string("2025-03-09"));
  shop.stock(id, "LATER", 4, 6.0, std::string("2025-09-01"));
  Product p = load(shop, id);
  EXPECT_EQ(p.sellable, 14);
  EXPECT_EQ(p.expired_qty, 30);
  EXPECT_EQ(p.next_exp, "2025-03-10");
  EXPECT_EQ(p.batch_count, 3);
  EXPECT_DOUBLE_EQ(p.avg_cost, (10 * 5.0 + 30 * 7.0 + 4 * 6.0) / 44);
  ASSERT_EQ(p.batches.size(), 3u);
  EXPECT_EQ(p.batches[0].batch_no, "OLD");  // earliest expiry first

  std::string plain = shop.add(simple_product("Soap"));
  shop.stock(plain, "STOCK", 8, 2.0);
  Product s = load(shop, plain);
  EXPECT_EQ(s.sellable, 8);
  EXPECT_FALSE(s.next_exp);
}

TEST(ReadModel, AverageCostWeighsStockAndFallsBackToTheLatestBatch) {
  Catalogue shop;
  std::string id = shop.add(with_tracking(simple_product("Brufen")));
  std::string a = shop.stock(id, "A", 10, 5.0, std::string("2026-01-01"));
  shop.stock(id, "B", 30, 7.0, std::string("2026-01-01"));
  EXPECT_DOUBLE_EQ(load(shop, id).avg_cost, 6.5);

  std::string empty = shop.add(with_tracking(simple_product("Flagyl")));
  std::string x = shop.stock(empty, "X", 5, 3.0, std::string("2026-01-01"));
  set_clock_for_tests(catalogue_now() + std::chrono::seconds(5));
  std::string y = shop.stock(empty, "Y", 5, 9.0, std::string("2026-01-01"));
  set_clock_for_tests(catalogue_now() + std::chrono::seconds(10));
  {
    auto db = shop.state.lock_db();
    record_stock_movement(*db, empty, y, -5, "sale", std::nullopt, std::nullopt, 9, std::nullopt, std::nullopt, "d");
  }
  set_clock_for_tests(catalogue_now() + std::chrono::seconds(20));
  {
    auto db = shop.state.lock_db();
    record_stock_movement(*db, empty, x, -5, "sale", std::nullopt, std::nullopt, 3, std::nullopt, std::nullopt, "d");
  }
  set_clock_for_tests(catalogue_now());
  Product p = load(shop, empty);
  EXPECT_EQ(p.batch_count, 0);
  EXPECT_DOUBLE_EQ(p.avg_cost, 3.0) << "the most recently updated batch is X";
}

TEST(ReadModel, SoldInTheLastThirtyDaysIsNetOfReturns) {
  Catalogue shop;
  std::string id = shop.add(simple_product("Disprin"));
  std::string b = shop.stock(id, "STOCK", 100, 1.0);
  shop.move(id, b, -5, "sale", std::chrono::hours(24));
  shop.move(id, b, 2, "sale_return", std::chrono::hours(2));
  shop.move(id, b, -7, "sale", std::chrono::hours(30 * 24 + 1));  // older than the window
  shop.move(id, b, -9, "adjustment");
  EXPECT_EQ(load(shop, id).sold30, 3);

  std::string other = shop.add(simple_product("Ponstan"));
  std::string ob = shop.stock(other, "STOCK", 10, 1.0);
  shop.move(other, ob, 2, "sale_return");
  EXPECT_EQ(load(shop, other).sold30, -2);
}

TEST(ReadModel, ReadsFlagsAttributesAndUnitsAsStored) {
  Catalogue shop;
  Json in = simple_product("Shirt");
  in["units"] = Json::array({{{"name", "Box"}, {"factor", 10}, {"price", 1}},
                             {{"name", "Piece"}, {"factor", 1}, {"price", 1}},
                             {{"name", "Carton"}, {"factor", 100}, {"price", 1}}});
  Reply r = shop.call("save_product_cmd", {{"input", in}});
  EXPECT_EQ(code_of(r), "invalid") << "the first unit must have factor 1";
  in["units"] = Json::array({{{"name", "Piece"}, {"factor", 1}, {"price", 1}},
                             {{"name", "Box"}, {"factor", 10}, {"price", 1}}});
  in["pharma"] = {{"coldChain", true}};
  std::string id = shop.add(in);
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE product_units SET factor = 100, sort = 0 WHERE product_id = ?1 AND name = 'Piece'", id);
    db->run("INSERT INTO product_units (id, product_id, name, factor, price, sort) VALUES ('u-x', ?1, 'Each', 1, 1, 5)", id);
    db->run("UPDATE pharma_products SET cold_chain = 2 WHERE product_id = ?1", id);
    db->run("UPDATE products SET attributes = 'not json', track_serial = 1 WHERE id = ?1", id);
  }
  Product p = load(shop, id);
  EXPECT_FALSE(p.cold_chain) << "only 1 reads as true";
  EXPECT_TRUE(p.track_serial);
  EXPECT_FALSE(p.attributes);
  std::vector<int64_t> factors;
  for (const auto& u : p.units) factors.push_back(u.factor);
  EXPECT_EQ(factors, (std::vector<int64_t>{1, 10, 100}));
}

TEST(ReadModel, CostsAreMaskedUnlessTheRoleMaySeeThem) {
  Catalogue shop;
  std::string id = shop.add(simple_product("Panadol"));
  shop.stock(id, "STOCK", 10, 4.25);
  shop.add_user("store", "Warehouse", "4444");     // receive_purchases only
  shop.add_user("acct", "Accountant", "5555");     // view_profit
  struct Case {
    const char* who;
    bool visible;
  } cases[] = {{"owner", true}, {"cashier", false}, {"store", true}, {"acct", true}};
  for (const auto& c : cases) {
    shop.sign_in(c.who);
    Json detail = shop.ok("get_product", {{"id", id}});
    Json hits = shop.ok("search_products", {{"q", "pana"}});
    double want = c.visible ? 4.25 : 0.0;
    EXPECT_EQ(detail["product"]["avgCost"].get<double>(), want) << c.who;
    EXPECT_EQ(detail["product"]["batches"][0]["costPerBase"].get<double>(), want) << c.who;
    EXPECT_EQ(detail["allBatches"][0]["costPerBase"].get<double>(), want) << c.who;
    EXPECT_EQ(hits[0]["avgCost"].get<double>(), want) << c.who;
    EXPECT_EQ(hits[0]["batches"][0]["costPerBase"].get<double>(), want) << c.who;
  }
}

}  // namespace
}  // namespace tillane::testing
