// A transfer's status is decided once, in the cloud: when the sending branch
// cancels while the receiving branch receives, both offline, the decision that
// reaches the cloud first stands everywhere, the branch that lost takes its
// own stock movements back out and is told so, and a receipt made on two
// computers of one branch is one row everywhere.
#include "sync/join.h"
#include "sync/two_computers.h"

namespace tillane::sync {
namespace {

class TransferStatus : public TwoComputers {
 protected:
  void SetUp() override {
    TwoComputers::SetUp();
    if (IsSkipped()) return;
    // C: a computer of another branch, the one that sends.
    c = std::make_unique<Till>(false);
    forget_join_sign_in();
    Json found = c->ok("join_find_shops", {{"email", kEmail}, {"password", kPassword}});
    c->ok("join_shop", {{"input", {{"businessId", found[0]["id"]}, {"branchId", nullptr}, {"branchName", "DHA"},
                                   {"deviceName", "DHA till"}}}});
    c->sign_in_owner();
    product = c->product_with_stock("Panadol", 100, 300);
    batch = c->text("SELECT id FROM batches WHERE product_id = ?1 AND batch_no = 'L1'", product);
    all_settle();
    transfer = c->ok("create_transfer_cmd",
                     {{"input", {{"toBranchId", a->setting("branch.id")},
                                 {"lines", Json::array({Json{{"productId", product}, {"batchId", batch}, {"qtyBase", 30}}})}}}})
                   .get<std::string>();
    all_settle();
    ASSERT_EQ(a->text("SELECT status FROM transfers WHERE id = ?1", transfer), "in_transit");
  }
  void all_settle() {
    for (int i = 0; i < 3; ++i)
      for (Till* t : {a.get(), b.get(), c.get()}) ASSERT_EQ(t->pass(), std::nullopt);
  }
  int64_t stock(Till& t) { return t.count("SELECT qty_on_hand FROM batches WHERE id = ?1", batch); }
  int64_t ledger(Till& t) { return t.count("SELECT COALESCE(SUM(qty), 0) FROM stock_movements WHERE batch_id = ?1", batch); }
  std::string status(Till& t) { return t.text("SELECT status FROM transfers WHERE id = ?1", transfer); }
  int64_t notices(Till& t) {
    return t.count("SELECT COUNT(*) FROM sync_conflicts WHERE tbl = 'transfer_status' AND row_key = ?1", transfer);
  }

  std::unique_ptr<Till> c;
  std::string product, batch, transfer;
};

TEST_F(TransferStatus, AReceiptThatReachesTheCloudFirstStandsAndTheCancelIsTakenBack) {
  ASSERT_EQ(stock(*c), 70);
  c->ok("cancel_transfer_cmd", {{"id", transfer}});
  a->ok("receive_transfer_cmd", {{"id", transfer}});
  ASSERT_EQ(stock(*c), 100);
  ASSERT_EQ(stock(*a), 30);
  ASSERT_EQ(a->pass(), std::nullopt);  // the receipt first
  ASSERT_EQ(c->pass(), std::nullopt);  // the cancel is refused; C takes the stock out again
  all_settle();
  for (Till* t : {a.get(), b.get(), c.get()}) EXPECT_EQ(status(*t), "received");
  EXPECT_EQ(stock(*c), 70);
  EXPECT_EQ(ledger(*c), 70);
  EXPECT_EQ(stock(*a), 30);
  EXPECT_EQ(stock(*b), 30);
  EXPECT_EQ(notices(*c), 1);
  EXPECT_NE(c->text("SELECT error FROM sync_conflicts WHERE tbl = 'transfer_status'").find("was received by the other branch"),
            std::string::npos);
  EXPECT_EQ(notices(*a), 0);
  // Passes after that change nothing more.
  all_settle();
  EXPECT_EQ(stock(*c), 70);
  EXPECT_EQ(c->count("SELECT COUNT(*) FROM stock_movements WHERE ref_id = ?1", transfer), 3);
}

TEST_F(TransferStatus, ACancelThatReachesTheCloudFirstStandsAndTheReceiptIsTakenBack) {
  c->ok("cancel_transfer_cmd", {{"id", transfer}});
  a->ok("receive_transfer_cmd", {{"id", transfer}});
  ASSERT_EQ(c->pass(), std::nullopt);  // the cancel first
  ASSERT_EQ(a->pass(), std::nullopt);  // the receipt is refused; A takes the stock out again
  all_settle();
  for (Till* t : {a.get(), b.get(), c.get()}) EXPECT_EQ(status(*t), "cancelled");
  EXPECT_EQ(stock(*c), 100);
  for (Till* t : {a.get(), b.get()}) {
    EXPECT_EQ(stock(*t), 0);
    EXPECT_EQ(ledger(*t), 0);
  }
  EXPECT_EQ(notices(*a), 1);
  EXPECT_NE(a->text("SELECT error FROM sync_conflicts WHERE tbl = 'transfer_status'").find("was cancelled by the sending branch"),
            std::string::npos);
  // B, of the same branch, took A's reversal and needs none of its own.
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM stock_movements WHERE ref_id = ?1", transfer), 2);
}

TEST_F(TransferStatus, AReceiptOnTwoComputersOfOneBranchIsOneRowEverywhere) {
  a->ok("receive_transfer_cmd", {{"id", transfer}});
  b->ok("receive_transfer_cmd", {{"id", transfer}});
  all_settle();
  for (Till* t : {a.get(), b.get()}) {
    EXPECT_EQ(stock(*t), 30);
    EXPECT_EQ(status(*t), "received");
    EXPECT_EQ(notices(*t), 0);
  }
  const std::string movement = "SELECT id || device_id || created_at || COALESCE(user_id, '') FROM stock_movements "
                               "WHERE ref_id = ?1 AND kind = 'transfer_in'";
  EXPECT_EQ(a->text(movement, transfer), b->text(movement, transfer));
  const std::string head = "SELECT received_by || received_at || updated_at FROM transfers WHERE id = ?1";
  EXPECT_EQ(a->text(head, transfer), b->text(head, transfer));
  EXPECT_EQ(c->text(head, transfer), a->text(head, transfer));
}

}  // namespace
}  // namespace tillane::sync
