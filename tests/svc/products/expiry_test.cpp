// The expiry list: batches in stock with an expiry date, of active products.
#include <gtest/gtest.h>

#include "svc/products/catalogue_fixture.h"

namespace tillane::testing {
namespace {

TEST(ExpiryRows, ListsDatedBatchesInStockSoonestFirst) {
  Catalogue shop;
  {
    auto db = shop.state.lock_db();
    db->run("INSERT INTO suppliers (id, name, created_at, updated_at) VALUES ('sup1', 'Hilton Pharma', 'x', 'x')");
  }
  Json amox = with_tracking(simple_product("Amoxil"));
  amox["supplierId"] = "sup1";
  amox["pharma"] = {{"strength", "500mg"}};
  std::string a = shop.add(amox);
  std::string b = shop.add(with_tracking(simple_product("Brufen")));
  std::string soap = shop.add(simple_product("Soap"));
  std::string old = shop.add(with_tracking(simple_product("Old")));
  std::string a1 = shop.stock(a, "A1", 5, 2.0, std::string("2025-06-01"));
  shop.stock(a, "A0", 3, 2.0, std::string("2025-01-15"));  // expired, still listed
  shop.stock(b, "B1", 7, 1.0, std::string("2025-06-01"));
  std::string empty = shop.stock(b, "B2", 1, 1.0, std::string("2025-04-01"));
  shop.move(b, empty, -1, "sale");
  shop.stock(soap, "STOCK", 9, 1.0);  // no expiry
  shop.stock(old, "O1", 2, 1.0, std::string("2025-03-20"));
  shop.ok("archive_product", {{"id", old}});

  Json rows = shop.ok("expiry_rows");
  std::vector<std::string> seen;
  for (const auto& r : rows) seen.push_back(r["batchNo"]);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "A0");
  EXPECT_EQ(rows[1]["expDate"], "2025-06-01");
  EXPECT_EQ(rows[2]["expDate"], "2025-06-01");
  Json first = rows[0];
  EXPECT_EQ(first, (Json{{"productId", a}, {"productName", "Amoxil"}, {"strength", "500mg"}, {"baseUnit", "Tablet"},
                         {"batchId", batch_uuid_v5(a, "A0")}, {"batchNo", "A0"}, {"expDate", "2025-01-15"}, {"qty", 3},
                         {"value", 6.0}, {"supplierName", "Hilton Pharma"}}));
  int b1_rows = 0;
  for (const auto& r : rows)
    if (r["batchNo"] == "B1") {
      ++b1_rows;
      EXPECT_TRUE(r["strength"].is_null());
      EXPECT_TRUE(r["supplierName"].is_null());
    }
  EXPECT_EQ(b1_rows, 1);
  (void)a1;
  shop.add_user("store", "Warehouse", "4444");
  shop.sign_in("store");
  rows = shop.ok("expiry_rows");
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& r : rows) EXPECT_EQ(r["value"], 0.0) << "receive_purchases does not show values here";
  shop.sign_out();
  EXPECT_EQ(code_of(shop.call("expiry_rows")), "no_session");
}

}  // namespace
}  // namespace tillane::testing
