// A restore on a connected computer: the numbers it handed out after the
// copy was made are never handed out again, and its own later rows come back
// from the cloud without a conflict.
#include "db/settings.h"
#include "support/shop.h"
#include "sync/two_computers.h"

namespace tillane::sync {
namespace {

TEST_F(TwoComputers, ARestoreKeepsEveryNumberThisComputerHandedOut) {
  std::string panadol = a->product_with_stock("Panadol", 100, 300);
  std::string first = a->sell(panadol, 1);
  Json copy = a->ok("backup_now");
  std::string second = a->sell(panadol, 1);
  std::string third = a->sell(panadol, 1);
  settle();
  ASSERT_EQ(b->count("SELECT COUNT(*) FROM sales"), 3);

  a->ok("restore_backup", {{"path", copy["path"]}, {"pin", testing::ShopFixture::kOwnerPin}});
  a->sign_in_owner();
  ASSERT_EQ(a->count("SELECT COUNT(*) FROM sales"), 1);
  // Before the cloud has given anything back, the next bill takes a new number.
  std::string fourth = a->sell(panadol, 1);
  for (const auto& earlier : {first, second, third}) EXPECT_NE(fourth, earlier);
  // The full pull brings back the two later bills; selling goes on.
  ASSERT_EQ(a->pass(), std::nullopt);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sales"), 4);
  std::string fifth = a->sell(panadol, 1);
  settle();
  for (Till* t : {a.get(), b.get()}) {
    EXPECT_EQ(t->count("SELECT COUNT(*) FROM sales"), 5);
    EXPECT_EQ(t->count("SELECT COUNT(DISTINCT invoice_no) FROM sales"), 5);
    EXPECT_EQ(t->count("SELECT COUNT(*) FROM sync_conflicts"), 0);
    EXPECT_EQ(t->count("SELECT SUM(qty_on_hand) FROM batches WHERE product_id = ?1", panadol), 95);
  }
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sales WHERE invoice_no = ?1", fifth), 1);
}

TEST_F(TwoComputers, APullRaisesEverySequenceAboveThisComputersNumbers) {
  // Every numbered document this computer makes.
  std::string panadol = a->product_with_stock("Panadol", 100, 300);
  std::string bill = a->sell(panadol, 2);
  std::string sale_id = a->text("SELECT id FROM sales WHERE invoice_no = ?1", bill);
  std::string line = a->text("SELECT id FROM sale_lines WHERE sale_id = ?1", sale_id);
  a->ok("create_return_cmd", {{"input", {{"saleId", sale_id}, {"reason", "Wrong item"}, {"refundMethod", "cash"},
                                          {"lines", Json::array({Json{{"saleLineId", line}, {"qtyBase", 1}}})}}}});
  settle();
  std::string prefix = a->setting("invoice.prefix");
  // The sequences are lost (an old copy's settings, a damaged value); a full
  // pull brings this computer's own rows back and the numbers stay used.
  {
    auto db = a->state->lock_db();
    db->exec("DELETE FROM settings WHERE key LIKE 'seq.%'");
    set_setting(*db, "cloud.pull_full", "1");
  }
  ASSERT_EQ(a->pass(), std::nullopt);
  EXPECT_EQ(a->setting("seq.invoice"), "1");
  EXPECT_EQ(a->setting("seq.return"), "1");
  std::string next = a->sell(panadol, 1);
  EXPECT_EQ(next, prefix + "00002");
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_conflicts"), 0);
}

}  // namespace
}  // namespace tillane::sync
