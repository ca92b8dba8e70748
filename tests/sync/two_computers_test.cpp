// Two computers of one shop syncing through the cloud stand-in: the first
// connects, the second joins, and sales, stock, deletes and conflicts travel
// between them; the network drops and the cloud sends bad rows without
// anything being lost.
#include "sync/two_computers.h"

namespace tillane::sync {
namespace {

TEST_F(TwoComputers, TheJoinedComputerHasTheShopAndItsOwnPrefix) {
  EXPECT_EQ(b->setting("initialized"), "1");
  EXPECT_EQ(b->setting("business.name"), "Shifa Pharmacy");
  EXPECT_EQ(b->setting("branch.id"), a->setting("branch.id"));
  EXPECT_EQ(a->setting("invoice.prefix"), "G1-");
  EXPECT_EQ(b->setting("invoice.prefix"), "C1-");
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM users WHERE active = 1"), a->count("SELECT COUNT(*) FROM users WHERE active = 1"));
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM roles"), a->count("SELECT COUNT(*) FROM roles"));
  // What B took from the cloud is not sent back as its own change.
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM sync_changes WHERE tbl <> 'audit_log' AND tbl <> 'error_log'"), 0);
}

TEST_F(TwoComputers, ASaleOnOneAppearsOnTheOtherWithItsStock) {
  std::string panadol = a->product_with_stock("Panadol", 100, 300);
  std::string bill_a = a->sell(panadol, 10);
  settle();
  // B sees the product, its stock and A's bill; the lists read the same rows.
  ASSERT_EQ(b->count("SELECT COUNT(*) FROM products WHERE id = ?1", panadol), 1);
  EXPECT_EQ(b->count("SELECT SUM(qty_on_hand) FROM batches WHERE product_id = ?1", panadol), 90);
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM sales WHERE invoice_no = ?1", bill_a), 1);
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM sale_lines l JOIN sales s ON s.id = l.sale_id WHERE s.invoice_no = ?1", bill_a), 1);
  Json found = b->ok("search_products", {{"q", "Panadol"}});
  ASSERT_TRUE(found.is_array());
  ASSERT_EQ(found.size(), 1u);
  // B sells from the same stock; A sees B's bill and the same stock on hand.
  std::string bill_b = b->sell(panadol, 5);
  EXPECT_NE(bill_a, bill_b);
  EXPECT_NE(bill_a.substr(0, 3), bill_b.substr(0, 3));
  settle();
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sales WHERE invoice_no = ?1", bill_b), 1);
  for (Till* t : {a.get(), b.get()}) {
    EXPECT_EQ(t->count("SELECT SUM(qty_on_hand) FROM batches WHERE product_id = ?1", panadol), 85);
    EXPECT_EQ(t->count("SELECT SUM(qty) FROM stock_movements WHERE product_id = ?1", panadol), 85);
    EXPECT_EQ(t->count("SELECT COUNT(*) FROM sales"), 2);
  }
}

TEST_F(TwoComputers, DeletesTravelToo) {
  std::string brufen = a->product_with_stock("Brufen", 20, 500);
  settle();
  std::string unit = b->text("SELECT id FROM product_units WHERE product_id = ?1", brufen);
  ASSERT_FALSE(unit.empty());
  {
    auto db = a->state->lock_db();
    db->run("DELETE FROM product_units WHERE id = ?1", unit);
  }
  settle();
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM product_units WHERE id = ?1", unit), 0);
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM products WHERE id = ?1", brufen), 1);
}

TEST_F(TwoComputers, ABarcodeTakenOnBothSidesIsRecordedAsAConflict) {
  std::string on_a = a->product_with_stock("Calpol", 5, 100, "8964000111");
  std::string on_b = b->product_with_stock("Calpol Syrup", 5, 100, "8964000111");
  ASSERT_EQ(a->pass(), std::nullopt);
  ASSERT_EQ(b->pass(), std::nullopt);
  ASSERT_EQ(a->pass(), std::nullopt);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_conflicts WHERE tbl = 'products' AND row_key = ?1", on_b), 1);
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM sync_conflicts WHERE tbl = 'products' AND row_key = ?1", on_a), 1);
  EXPECT_NE(a->text("SELECT error FROM sync_conflicts WHERE row_key = ?1", on_b).find("UNIQUE"), std::string::npos);
  // Each keeps its own product; neither lost anything.
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM products WHERE barcode = '8964000111'"), 1);
  EXPECT_EQ(a->text("SELECT id FROM products WHERE barcode = '8964000111'"), on_a);
  // Once B gives up the barcode, A's retry takes B's product and the conflict goes.
  {
    auto db = b->state->lock_db();
    db->run("UPDATE products SET barcode = '8964000222' WHERE id = ?1", on_b);
  }
  settle();
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_conflicts WHERE row_key = ?1", on_b), 0);
  EXPECT_EQ(a->text("SELECT barcode FROM products WHERE id = ?1", on_b), "8964000222");
}

TEST_F(TwoComputers, ANetworkDropMidPushLosesAndDoublesNothing) {
  std::string panadol = a->product_with_stock("Panadol", 100, 300);
  settle();
  // The cloud is gone: A keeps selling and keeps its queue.
  int port = std::stoi(cloud->base_url().substr(cloud->base_url().rfind(':') + 1));
  cloud->stop();
  a->sell(panadol, 3);
  a->sell(panadol, 4);
  int64_t queued = a->count("SELECT COUNT(*) FROM sync_changes");
  ASSERT_GT(queued, 0);
  auto offline = a->pass();
  ASSERT_TRUE(offline.has_value());
  EXPECT_EQ(*offline, kNoInternet);
  EXPECT_GE(a->count("SELECT COUNT(*) FROM sync_changes"), queued);
  // It comes back but the reply to the first push is lost after the cloud
  // stored it: the same rows go up again and arrive once.
  cloud->start(port);
  cloud->lose_push_replies(1);
  auto lost = a->pass();
  ASSERT_TRUE(lost.has_value());
  EXPECT_TRUE(lost->starts_with("Cloud error 502")) << *lost;
  EXPECT_GT(a->count("SELECT COUNT(*) FROM sync_changes"), 0);
  settle();
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_changes"), 0);
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM sales"), 2);
  EXPECT_EQ(b->count("SELECT SUM(qty_on_hand) FROM batches WHERE product_id = ?1", panadol), 93);
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM stock_movements WHERE product_id = ?1", panadol), 3);
}

TEST_F(TwoComputers, BadRowsFromTheCloudAreRefusedClearlyAndLoseNothing) {
  std::string panadol = a->product_with_stock("Panadol", 100, 300);
  settle();
  // A faulty computer of the shop pushes rows that do not fit: a word for a
  // quantity, a sale without its required columns, and one good row. The
  // service, told to, stores them as they come.
  cloud->accept_any_rows(true);
  std::string token = b->setting("cloud.device_token");
  std::string bad_mov = new_id(), bad_sale = new_id();
  Json changes = Json::array(
      {Json{{"tbl", "stock_movements"}, {"op", "upsert"}, {"key", bad_mov},
            {"row", {{"id", bad_mov}, {"product_id", panadol}, {"batch_id", "b"}, {"qty", "lots"}, {"kind", "sale"},
                     {"cost_per_base", 1}, {"device_id", "x"}, {"created_at", "t"}}}},
       Json{{"tbl", "sales"}, {"op", "upsert"}, {"key", bad_sale}, {"row", {{"id", bad_sale}}}},
       Json{{"tbl", "products"}, {"op", "upsert"}, {"key", panadol}, {"row", {{"id", panadol}, {"rack", "R9"}}}}});
  auto pushed = call_sync_function(token, "sync-push", Json{{"changes", changes}, {"appVersion", "0.6.0"}});
  ASSERT_TRUE(pushed.has_value()) << pushed.error();
  int64_t sales_before = a->count("SELECT COUNT(*) FROM sales");
  ASSERT_EQ(a->pass(), std::nullopt);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_conflicts WHERE row_key = ?1", bad_mov), 1);
  EXPECT_NE(a->text("SELECT error FROM sync_conflicts WHERE row_key = ?1", bad_mov).find("wrong type for column qty"),
            std::string::npos);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_conflicts WHERE row_key = ?1", bad_sale), 1);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sales"), sales_before);
  EXPECT_EQ(a->text("SELECT rack FROM products WHERE id = ?1", panadol), "R9");
  EXPECT_EQ(a->count("SELECT SUM(qty_on_hand) FROM batches WHERE product_id = ?1", panadol), 100);
  // A still sells and syncs normally afterwards.
  a->sell(panadol, 1);
  settle();
  EXPECT_EQ(b->count("SELECT SUM(qty_on_hand) FROM batches WHERE product_id = ?1", panadol), 99);
}

}  // namespace
}  // namespace tillane::sync
