// The product page: all batches, movements with their documents, purchases and daily sales.
#include <gtest/gtest.h>

#include "svc/products/catalogue_fixture.h"

namespace tillane::testing {
namespace {

class DetailShop : public Catalogue {
 public:
  DetailShop() {
    set_clock_for_tests(catalogue_now() - std::chrono::hours(24 * 40));
    Json in = with_tracking(simple_product("Amoxil"));
    in["openingBatches"] = Json::array({{{"batchNo", "OPEN"}, {"expDate", "2026-01-31"}, {"qty", 10}, {"costPerBase", 3.0}}});
    id = add(in);
    open_batch = batch_uuid_v5(id, "OPEN");
    gone = stock(id, "GONE", 2, 2.0, std::string("2025-12-01"));
    undated = stock(id, "UNDATED", 4, 2.0);
    set_clock_for_tests(catalogue_now());
    auto db = state.lock_db();
    db->run("INSERT INTO sales (id, invoice_no, user_id, device_id, subtotal, total, created_at) "
            "VALUES ('s1', 'C1-00042', ?1, 'd', 0, 0, 'x')", this->ShopFixture::id("owner"));
    db->run("INSERT INTO sale_returns (id, return_no, sale_id, user_id, refund_method, total, created_at) "
            "VALUES ('r1', 'C1-R0007', 's1', 'u', 'cash', 0, 'x')");
    db->run("INSERT INTO suppliers (id, name, created_at, updated_at) VALUES ('sup1', 'Hilton Pharma', 'x', 'x')");
    db->run("INSERT INTO purchases (id, number, supplier_id, status, invoice_date, received_at, created_at, updated_at) "
            "VALUES ('po1', 'GRN-C1-0001', 'sup1', 'received', NULL, '2025-03-01T10:00:00.000Z', 'x', 'x'), "
            "('po2', 'PO-C1-0002', 'sup1', 'ordered', '2025-03-05', NULL, 'x', 'x')");
    db->run("INSERT INTO purchase_lines (id, purchase_id, product_id, unit_name, unit_factor, qty_received, bonus_qty, unit_cost, batch_no) "
            "VALUES ('l1', 'po1', ?1, 'Strip', 10, 5, 1, 2500, 'OPEN'), ('l2', 'po2', ?1, 'Strip', 10, 9, 0, 2500, NULL)", id);
  }
  void doc_move(const std::string& batch, int64_t qty, const char* kind, const char* ref_type, const char* ref_id,
                std::chrono::hours ago, const std::optional<std::string>& user = std::nullopt) {
    set_clock_for_tests(catalogue_now() - ago);
    auto db = state.lock_db();
    record_stock_movement(*db, id, batch, qty, kind, std::string(ref_type), std::string(ref_id), 3.0, std::nullopt, user, "d");
    set_clock_for_tests(catalogue_now());
  }
  std::string id, open_batch, gone, undated;
};

TEST(GetProduct, ListsBatchesMovementsPurchasesAndDailySales) {
  DetailShop shop;
  shop.doc_move(shop.gone, -2, "sale", "sale", "s1", std::chrono::hours(1), shop.ShopFixture::id("owner"));
  shop.doc_move(shop.open_batch, -5, "sale", "sale", "missing-sale", std::chrono::hours(48));
  shop.doc_move(shop.open_batch, 2, "sale_return", "return", "r1", std::chrono::hours(47));
  shop.doc_move(shop.open_batch, 1, "sale_return", "return", "r1", std::chrono::hours(72));
  shop.doc_move(shop.open_batch, -1, "sale", "sale", "s1", std::chrono::hours(24 * 31));
  Json r = shop.ok("get_product", {{"id", shop.id}});

  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"product", "allBatches", "movements", "purchases", "dailySales"}));

  std::vector<std::string> all, in_stock;
  for (const auto& b : r["allBatches"]) all.push_back(b["batchNo"].get<std::string>() + ":" + std::to_string(b["qty"].get<int64_t>()));
  for (const auto& b : r["product"]["batches"]) in_stock.push_back(b["batchNo"]);
  EXPECT_EQ(all, (std::vector<std::string>{"GONE:0", "OPEN:7", "UNDATED:4"}));
  EXPECT_EQ(in_stock, (std::vector<std::string>{"OPEN", "UNDATED"}));

  ASSERT_EQ(r["movements"].size(), 8u);
  const Json& newest = r["movements"][0];
  EXPECT_EQ(newest["kind"], "sale");
  EXPECT_EQ(newest["reference"], "C1-00042");
  EXPECT_EQ(newest["userName"], "Sana");
  EXPECT_EQ(newest["batchNo"], "GONE");
  std::vector<Json> refs;
  for (const auto& m : r["movements"]) refs.push_back(m["reference"]);
  EXPECT_EQ(refs, (std::vector<Json>{"C1-00042", "C1-R0007", nullptr, "C1-R0007", "C1-00042", nullptr, nullptr, nullptr}))
      << "a sale this computer lacks, purchases without a purchase row and opening stock show no document";
  EXPECT_EQ(r["movements"][5]["note"].is_null() + r["movements"][6]["note"].is_null() + r["movements"][7]["note"].is_null(), 2)
      << "the opening movement carries its note";

  ASSERT_EQ(r["purchases"].size(), 1u) << "only received purchases";
  EXPECT_EQ(r["purchases"][0], (Json{{"purchaseId", "po1"}, {"number", "GRN-C1-0001"}, {"supplierName", "Hilton Pharma"},
                                     {"date", "2025-03-01"}, {"unitName", "Strip"}, {"qty", 5}, {"bonus", 1},
                                     {"unitCost", 2500}, {"batchNo", "OPEN"}}));
  // Local days in Karachi: 10 March (2 sold), 8 March (5 sold, 2 returned), 7 March (1 returned).
  EXPECT_EQ(r["dailySales"], Json::parse(R"([["2025-03-07",-1],["2025-03-08",3],["2025-03-10",2]])"));
}

TEST(GetProduct, HidesCostsAndLoadsArchivedProducts) {
  DetailShop shop;
  shop.ok("archive_product", {{"id", shop.id}});
  shop.sign_in("cashier");
  Json r = shop.ok("get_product", {{"id", shop.id}});
  EXPECT_EQ(r["product"]["active"], false);
  EXPECT_EQ(r["product"]["avgCost"], 0.0);
  ASSERT_EQ(r["allBatches"].size(), 3u);
  for (const auto& b : r["allBatches"]) EXPECT_EQ(b["costPerBase"], 0.0);
  ASSERT_EQ(r["purchases"].size(), 1u);
  EXPECT_EQ(r["purchases"][0]["unitCost"], 0);
  Reply missing = shop.call("get_product", {{"id", "nope"}});
  EXPECT_EQ(code_of(missing), "invalid");
  EXPECT_EQ(message_of(missing), "This product no longer exists.");
  shop.sign_out();
  EXPECT_EQ(code_of(shop.call("get_product", {{"id", shop.id}})), "no_session");
}

}  // namespace
}  // namespace tillane::testing
