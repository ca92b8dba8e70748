// Quantities, prices and costs at the bounds: the ledger refuses what would
// pass them, and every read still answers, with the sums it computes, when
// stock, prices and costs sit exactly at them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/limits.h"
#include "svc/products/catalogue_fixture.h"
#include "svc/products/inventory.h"
#include "svc/products/save.h"
#include "svc/products/search.h"

namespace tillane::testing {
namespace {

TEST(StockBounds, TheLedgerRefusesMovementsThatLeaveTheBounds) {
  Catalogue shop;
  std::string id = shop.add(simple_product("Salt"));
  std::string full = shop.stock(id, "FULL", kMaxQuantity, 1.0);
  std::string low = shop.stock(id, "LOW", 1, 1.0);
  shop.move(id, low, -kMaxQuantity, "sale");
  shop.move(id, low, -1, "sale");  // -1,000,000,000: still inside
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* rule;
    std::string batch;
    int64_t qty;
    double cost;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"one more on a full batch", full, 1, 1.0,
       "That would leave batch FULL with 1,000,000,001 in stock; a batch holds at most 1,000,000,000."},
      {"one less on a batch at the lower bound", low, -1, 1.0,
       "That would leave batch LOW with -1,000,000,001 in stock; a batch can't go below -1,000,000,000."},
      {"a movement past the largest quantity", low, kMaxQuantity + 1, 1.0,
       "A stock movement can't be more than 1,000,000,000."},
      {"a movement that wraps 64 bits", full, INT64_MAX, 1.0, "A stock movement can't be more than 1,000,000,000."},
      {"a cost that is not finite", low, 1, inf, "A cost per unit must be a number within Rs 10,000,000,000."},
      {"a cost that is not a number", low, 1, std::nan(""), "A cost per unit must be a number within Rs 10,000,000,000."},
      {"the whole batch out", full, -kMaxQuantity, 1.0, nullptr},
      {"and back in", full, kMaxQuantity, 1.0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    int64_t before = shop.on_hand(c.batch);
    int64_t rows = shop.count("SELECT COUNT(*) FROM stock_movements");
    auto db = shop.state.lock_db();
    db::Tx tx(*db);
    try {
      record_stock_movement(*db, id, c.batch, c.qty, "sale", std::nullopt, std::nullopt, c.cost, std::nullopt,
                            std::nullopt, "d");
      tx.commit();
      EXPECT_EQ(c.message, nullptr) << "accepted";
    } catch (const AppError& e) {
      ASSERT_NE(c.message, nullptr) << e.what();
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM stock_movements"), rows) << "nothing written";
    }
    EXPECT_EQ(db->one_i64("SELECT qty_on_hand FROM batches WHERE id = ?1", c.batch),
              c.message ? before : before + c.qty);
  }
  {
    auto db = shop.state.lock_db();
    EXPECT_THROW(find_or_create_batch(*db, id, "NEW", std::nullopt, std::nullopt, 1, inf), AppError);
    // Stock that came in past the bound (a synced row) can still be brought back.
    db->run("UPDATE batches SET qty_on_hand = ?2 WHERE id = ?1", full, kMaxQuantity * 3);
    record_stock_movement(*db, id, full, -5, "adjustment", std::nullopt, std::nullopt, 1.0, std::nullopt,
                          std::nullopt, "d");
    EXPECT_EQ(db->one_i64("SELECT qty_on_hand FROM batches WHERE id = ?1", full), kMaxQuantity * 3 - 5);
  }
}

// JSON can't carry an infinite number, but the products import builds inputs itself.
TEST(StockBounds, SaveRefusesANonFiniteDiscountFromAnImport) {
  Catalogue shop;
  ProductInput in;
  in.name = "Salt";
  in.track_expiry = false;
  in.units.push_back(UnitInput{"", "Bag", 1, 100, 0, std::nullopt});
  in.max_discount_pct = std::numeric_limits<double>::infinity();
  auto db = shop.state.lock_db();
  Session s = *shop.state.session_copy();
  try {
    save_product(*db, s, "d", in);
    ADD_FAILURE() << "saved";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), "The largest discount must be a number.");
  }
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM products"), 0);
}

TEST(StockBounds, EveryReadAnswersWithStockPricesAndCostsAtTheBounds) {
  Catalogue shop;
  Json in = with_tracking(simple_product("Bulk Salt"));
  in["units"] = Json::array({{{"name", "Gram"}, {"factor", 1}, {"price", kMaxMoney}, {"wholesalePrice", kMaxMoney}},
                             {{"name", "Wagon"}, {"factor", kMaxQuantity}, {"price", kMaxMoney}}});
  in["minStock"] = kMaxQuantity;
  in["reorderLevel"] = kMaxQuantity;
  auto batch = [](const char* no, const char* exp) {
    return Json{{"batchNo", no}, {"expDate", exp}, {"qty", kMaxQuantity}, {"costPerBase", kMaxCost}};
  };
  in["openingBatches"] = Json::array({batch("L0", "2025-01-01"), batch("L1", "2026-01-01"), batch("L2", "2027-01-01")});
  std::string id = shop.add(in);
  ASSERT_FALSE(id.empty());
  std::string l1 = batch_uuid_v5(id, "L1"), l2 = batch_uuid_v5(id, "L2");
  shop.move(id, l1, -kMaxQuantity, "sale");
  shop.move(id, l1, kMaxQuantity, "purchase");
  auto adjust = [&](int64_t qty) {
    shop.ok("adjust_stock_cmd",
            {{"input", {{"productId", id}, {"batchId", l2}, {"qty", qty}, {"reason", "Count correction"}}}});
  };
  adjust(-kMaxQuantity);
  adjust(kMaxQuantity);
  const double batch_value = static_cast<double>(kMaxQuantity) * kMaxCost;

  Json found = shop.ok("search_products", {{"q", "bulk"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["sellable"], 2 * kMaxQuantity);
  EXPECT_EQ(found[0]["expiredQty"], kMaxQuantity);
  EXPECT_EQ(found[0]["batchCount"], 3);
  EXPECT_DOUBLE_EQ(found[0]["avgCost"].get<double>(), kMaxCost);
  EXPECT_EQ(found[0]["sold30"], kMaxQuantity);
  ASSERT_EQ(found[0]["units"].size(), 2u);
  EXPECT_EQ(found[0]["units"][1]["factor"], kMaxQuantity);
  EXPECT_EQ(found[0]["units"][1]["price"], kMaxMoney);
  ASSERT_EQ(found[0]["batches"].size(), 3u);

  Json list = shop.ok("list_products", {{"filter", Json::object()}});
  ASSERT_EQ(list["rows"].size(), 1u);
  EXPECT_EQ(list["rows"][0]["minStock"], kMaxQuantity);
  EXPECT_EQ(list["counts"], (Json{{"all", 1}, {"low", 0}, {"out", 0}, {"expiring", 1}, {"rx", 0}, {"controlled", 0}}));
  EXPECT_DOUBLE_EQ(list["stockValue"].get<double>(), 2 * batch_value);
  {
    auto db = shop.state.lock_db();
    Session s = *shop.state.session_copy();
    EXPECT_EQ(list_products_plain(*db, s, ListFilter{}), list) << "the index and the plain SQL agree";
    EXPECT_EQ(products_json(search_products_plain(*db, "bulk", 10)), found);
  }

  Json detail = shop.ok("get_product", {{"id", id}});
  EXPECT_EQ(detail["product"], found[0]);
  ASSERT_EQ(detail["allBatches"].size(), 3u);
  for (const auto& b : detail["allBatches"]) EXPECT_EQ(b["qty"], kMaxQuantity);
  ASSERT_EQ(detail["movements"].size(), 7u);  // three opening, sale, purchase, two adjustments
  EXPECT_EQ(detail["dailySales"], (Json::array({Json::array({"2025-03-10", kMaxQuantity})})));

  Json expiry = shop.ok("expiry_rows");
  ASSERT_EQ(expiry.size(), 3u);
  for (const auto& r : expiry) EXPECT_DOUBLE_EQ(r["value"].get<double>(), batch_value);

  Json adjustments = shop.ok("list_adjustments");
  ASSERT_EQ(adjustments.size(), 2u);
  std::vector<double> values;
  for (const auto& r : adjustments) values.push_back(r["value"].get<double>());
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<double>{-batch_value, batch_value}));
}

}  // namespace
}  // namespace tillane::testing
