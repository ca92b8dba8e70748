// Stock adjustments and the adjustment list.
#include <gtest/gtest.h>

#include "base/limits.h"
#include "svc/products/catalogue_fixture.h"

namespace tillane::testing {
namespace {

class AdjustShop : public Catalogue {
 public:
  AdjustShop() {
    id = add(simple_product("Panadol"));
    batch = stock(id, "B-7", 4, 2.5);
    other = add(simple_product("Brufen"));
  }
  Json input(int64_t qty, const std::string& reason = "Damaged", Json note = nullptr) {
    return {{"input", {{"productId", id}, {"batchId", batch}, {"qty", qty}, {"reason", reason}, {"note", note}}}};
  }
  std::string id, batch, other;
};

TEST(AdjustStock, RefusesWhatItMustAndWritesNothing) {
  AdjustShop shop;
  {
    auto db = shop.state.lock_db();
    db->run(R"(INSERT INTO roles (id, name, is_system, permissions, created_at, updated_at)
               VALUES ('r-t', 'Trainee', 0, '{"adjust_stock":"approval"}', 'x', 'x'))");
  }
  shop.add_user("trainee", "Trainee", "3333");
  struct Case {
    const char* rule;
    const char* who;
    Json args;
    const char* code;
    const char* message;
  } cases[] = {
      {"cashiers may not adjust", "cashier", shop.input(-1), "forbidden",
       "Your role can't adjust stock. Ask the owner to change your permissions."},
      {"an approval level cannot adjust without approval", "trainee", shop.input(-1), "approval_required",
       "A manager's PIN is needed to adjust stock."},
      {"zero is refused", "owner", shop.input(0), "invalid", "Enter how many to add or remove."},
      {"more than the batch holds", "owner", shop.input(-5), "invalid", "Batch B-7 only has 4 in stock."},
      {"a batch of another product", "owner",
       {{"input", {{"productId", shop.other}, {"batchId", shop.batch}, {"qty", 1}, {"reason", "Found"}}}}, "db",
       "Database error: Query returned no rows"},
      {"a quantity that wraps 64 bits on the batch", "owner", shop.input(9'223'372'036'854'775'802), "invalid",
       "Enter at most 1,000,000,000 to add or remove."},
      {"a removal past the largest quantity", "owner", shop.input(-kMaxQuantity - 1), "invalid",
       "Enter at most 1,000,000,000 to add or remove."},
      {"stock past what a batch holds", "owner", shop.input(kMaxQuantity - 3), "invalid",
       "That would leave batch B-7 with 1,000,000,001 in stock; a batch holds at most 1,000,000,000."},
      {"a missing reason is refused by the shell", "owner",
       {{"input", {{"productId", shop.id}, {"batchId", shop.batch}, {"qty", 1}}}}, "refused", nullptr},
  };
  for (const auto& c : cases) {
    shop.sign_in(c.who);
    Reply r = shop.call("adjust_stock_cmd", c.args);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    if (c.message) {
      EXPECT_EQ(message_of(r), c.message) << c.rule;
    }
    EXPECT_EQ(shop.on_hand(shop.batch), 4) << c.rule;
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM stock_movements WHERE kind = 'adjustment'"), 0) << c.rule;
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_log WHERE action = 'stock_adjust'"), 0) << c.rule;
  }
}

TEST(AdjustStock, WritesTheMovementAndItsAuditText) {
  AdjustShop shop;
  struct Case {
    int64_t qty;
    const char* reason;
    Json note;
    const char* movement_note;
    const char* summary;
    int64_t after;
  } cases[] = {
      {-4, "Damaged", "  box crushed ", "Damaged · box crushed", "Stock adjustment · Panadol · batch B-7 · -4 · Damaged · box crushed", 0},
      {3, " Found extra ", "   ", " Found extra ", "Stock adjustment · Panadol · batch B-7 · +3 ·  Found extra ", 3},
      {-3, "Count correction", nullptr, "Count correction", "Stock adjustment · Panadol · batch B-7 · -3 · Count correction", 0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(shop.ok("adjust_stock_cmd", shop.input(c.qty, c.reason, c.note)).is_null());
    auto db = shop.state.lock_db();
    auto st = db->prepare("SELECT note, ref_type, ref_id IS NULL, cost_per_base, user_id FROM stock_movements "
                          "WHERE kind = 'adjustment' ORDER BY rowid DESC LIMIT 1");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), c.movement_note);
    EXPECT_EQ(st.text(1), "adjustment");
    EXPECT_EQ(st.i64(2), 1);
    EXPECT_DOUBLE_EQ(st.real(3), 2.5);
    EXPECT_EQ(st.text(4), shop.ShopFixture::id("owner"));
    EXPECT_EQ(db->opt_text("SELECT summary FROM audit_log WHERE action = 'stock_adjust' ORDER BY rowid DESC LIMIT 1"), c.summary);
    EXPECT_EQ(db->one_i64("SELECT qty_on_hand FROM batches WHERE id = ?1", shop.batch), c.after);
    EXPECT_EQ(db->one_i64("SELECT SUM(qty) FROM stock_movements WHERE batch_id = ?1", shop.batch), c.after);
  }
}

TEST(AdjustStock, TestsTheResultWhateverTheSign) {
  AdjustShop shop;
  shop.move(shop.id, shop.batch, -9, "sale");  // a batch at -5
  Reply r = shop.call("adjust_stock_cmd", shop.input(3, "Found"));
  EXPECT_EQ(message_of(r), "Batch B-7 only has -5 in stock.");
  EXPECT_EQ(code_of(shop.call("adjust_stock_cmd", shop.input(5, "Found"))), "ok");
  EXPECT_EQ(shop.on_hand(shop.batch), 0);
}

TEST(ListAdjustments, NewestFirstOnlyAdjustmentsValuesForViewProfit) {
  AdjustShop shop;
  shop.ok("adjust_stock_cmd", shop.input(-1, "Damaged"));
  set_clock_for_tests(catalogue_now() + std::chrono::minutes(1));
  shop.ok("adjust_stock_cmd", shop.input(2, "Found", "shelf"));
  set_clock_for_tests(catalogue_now());
  shop.move(shop.id, shop.batch, -1, "sale");
  Json rows = shop.ok("list_adjustments");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Json{{"createdAt", "2025-03-10T07:01:00.000Z"}, {"productName", "Panadol"}, {"batchNo", "B-7"},
                           {"qty", 2}, {"baseUnit", "Tablet"}, {"value", 5.0}, {"note", "Found · shelf"}, {"userName", "Sana"}}));
  EXPECT_EQ(rows[1]["value"], -2.5);
  shop.add_user("store", "Warehouse", "4444");
  shop.sign_in("store");
  rows = shop.ok("list_adjustments");
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) EXPECT_EQ(r["value"], 0.0);
}

}  // namespace
}  // namespace tillane::testing
