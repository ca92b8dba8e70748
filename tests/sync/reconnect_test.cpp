// Connecting a computer again after a time away: it takes what the other
// computers changed meanwhile before anything of its own goes up, so their
// newer rows and deletes stand, and its own changes from the time away still
// reach them.
#include "db/settings.h"
#include "sync/two_computers.h"

namespace tillane::sync {
namespace {

TEST_F(TwoComputers, ConnectingAgainTakesTheNewerRowsBeforeTheBackfill) {
  std::string panadol = a->product_with_stock("Panadol", 100, 300);
  std::string brufen = a->product_with_stock("Brufen", 50, 200);
  std::string expense = new_id();
  std::string owner = a->text("SELECT u.id FROM users u JOIN roles r ON r.id = u.role_id WHERE r.name = 'Owner'");
  {
    auto db = a->state->lock_db();
    db->run("INSERT INTO expenses(id, date, category, description, amount, paid_from, user_id, created_at, updated_at) "
            "VALUES (?1, '2026-12-01', 'Rent', 'December', 500000, 'cash', ?2, ?3, ?3)",
            expense, owner, now_rfc3339());
  }
  settle();
  ASSERT_EQ(b->count("SELECT COUNT(*) FROM expenses WHERE id = ?1", expense), 1);

  a->ok("cloud_disconnect");
  // B: a new price, a new PIN and a deleted expense.
  {
    auto db = b->state->lock_db();
    db->run("UPDATE product_units SET price = 450 WHERE product_id = ?1", panadol);
    db->run("UPDATE users SET pin_hash = 'new-pin-hash', updated_at = ?2 WHERE id = ?1", owner, now_rfc3339());
    db->run("DELETE FROM expenses WHERE id = ?1", expense);
  }
  ASSERT_EQ(b->pass(), std::nullopt);
  // A, away: a bill and a changed rack.
  std::string bill = a->sell(brufen, 2);
  {
    auto db = a->state->lock_db();
    db->run("UPDATE products SET rack = 'R7', updated_at = ?2 WHERE id = ?1", brufen, now_rfc3339());
  }

  a->ok("cloud_connect", {{"email", kEmail}, {"password", kPassword}, {"createAccount", false}});
  EXPECT_EQ(a->setting("cloud.backfill"), "1");
  ASSERT_EQ(a->pass(), std::nullopt);
  EXPECT_EQ(a->setting("cloud.backfill"), "");
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM sync_changes WHERE op = 'backfill'"), 0);
  settle();
  for (Till* t : {a.get(), b.get()}) {
    SCOPED_TRACE(t == a.get() ? "A" : "B");
    EXPECT_EQ(t->count("SELECT price FROM product_units WHERE product_id = ?1", panadol), 450);
    EXPECT_EQ(t->text("SELECT pin_hash FROM users WHERE id = ?1", owner), "new-pin-hash");
    EXPECT_EQ(t->count("SELECT COUNT(*) FROM expenses WHERE id = ?1", expense), 0);
    EXPECT_EQ(t->count("SELECT COUNT(*) FROM sales WHERE invoice_no = ?1", bill), 1);
    EXPECT_EQ(t->text("SELECT rack FROM products WHERE id = ?1", brufen), "R7");
    EXPECT_EQ(t->count("SELECT SUM(qty_on_hand) FROM batches WHERE product_id = ?1", brufen), 48);
    EXPECT_EQ(t->count("SELECT COUNT(*) FROM sync_conflicts"), 0);
  }
}

TEST_F(TwoComputers, AFirstConnectStillSendsEveryRow) {
  // A computer of another shop connecting to a new account: its full pull
  // finds nothing, so everything it holds goes up.
  Till c(true);
  std::string ibuprofen = c.product_with_stock("Ibuprofen", 10, 100);
  c.connect("other@shop.pk", kPassword);
  ASSERT_GT(c.count("SELECT COUNT(*) FROM sync_changes"), 0);
  ASSERT_EQ(c.pass(), std::nullopt);
  EXPECT_EQ(c.count("SELECT COUNT(*) FROM sync_changes"), 0);
  EXPECT_EQ(cloud->stored_rows("products"), 1);
  EXPECT_EQ(c.count("SELECT COUNT(*) FROM products WHERE id = ?1", ibuprofen), 1);
}

}  // namespace
}  // namespace tillane::sync
