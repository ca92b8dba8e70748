// First expiry first out with the chosen batch first, and the shortfall.
#include <gtest/gtest.h>

#include "svc/sales/batch_choice.h"
#include "svc/sales/sale_fixture.h"

namespace tillane::testing {
namespace {

class BatchChoice : public ::testing::Test, public SaleShop {
 protected:
  std::string product;
  BatchChoice() {
    product = add(simple_product("Loose"));
  }
  void batch(const std::string& id, int64_t qty, const std::optional<std::string>& exp, const std::string& created) {
    auto db = state.lock_db();
    db->run("INSERT INTO batches (id, product_id, batch_no, exp_date, cost_per_base, qty_on_hand, created_at, "
            "updated_at) VALUES (?1, ?2, ?1, ?3, 1.0, ?4, ?5, ?5)",
            id, product, exp, qty, created);
  }
  std::string pick(int64_t needed, const std::optional<std::string>& chosen, const std::string& today = "2025-02-01") {
    auto db = state.lock_db();
    try {
      std::string out;
      for (const auto& s : pick_batches_fefo(*db, product, needed, chosen, today))
        out += s.batch_id + ":" + std::to_string(s.qty) + " ";
      return out;
    } catch (const AppError& e) {
      return e.message();
    }
  }
};

TEST_F(BatchChoice, ChosenFirstThenEarliestExpiryThenUndated) {
  batch("late-made", 1, "2025-03-01", "2025-01-02T00:00:00.000Z");
  batch("early-made", 1, "2025-03-01", "2025-01-01T00:00:00.000Z");
  batch("undated", 1, std::nullopt, "2024-01-01T00:00:00.000Z");
  batch("june", 1, "2025-06-30", "2024-06-01T00:00:00.000Z");
  EXPECT_EQ(pick(4, std::string("early-made")), "early-made:1 late-made:1 june:1 undated:1 ");
  EXPECT_EQ(pick(4, std::nullopt), "early-made:1 late-made:1 june:1 undated:1 ");
  EXPECT_EQ(pick(2, std::string("undated")), "undated:1 early-made:1 ");
}

TEST_F(BatchChoice, SharesAndShortfalls) {
  batch("four", 4, "2025-03-01", "2025-01-01T00:00:00.000Z");
  batch("eight", 8, "2025-04-01", "2025-01-01T00:00:00.000Z");
  batch("negative", -5, "2025-02-15", "2025-01-01T00:00:00.000Z");
  batch("expired", 50, "2025-01-31", "2025-01-01T00:00:00.000Z");
  batch("today", 0, "2025-02-01", "2025-01-01T00:00:00.000Z");
  struct Case {
    int64_t needed;
    std::optional<std::string> chosen;
    std::string want;
  };
  const Case cases[] = {
      {10, std::nullopt, "four:4 eight:6 "},
      {12, std::nullopt, "four:4 eight:8 "},
      {13, std::nullopt, "NOT_ENOUGH:12"},
      {3, std::string("expired"), "four:3 "},
      {3, std::string("negative"), "four:3 "},
      {5, std::string("eight"), "eight:5 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needed);
    EXPECT_EQ(pick(c.needed, c.chosen), c.want);
  }
  // A batch that expires today still sells; nothing usable gives 0.
  EXPECT_EQ(pick(1, std::nullopt, "2025-04-01"), "eight:1 ");
  EXPECT_EQ(pick(1, std::nullopt, "2025-04-02"), "NOT_ENOUGH:0");
}

TEST_F(BatchChoice, RefillsFollowTheCompletedSales) {
  std::string rx = add_prescription(walkin_credit, "cancelled", 2);
  auto state_of = [&] {
    auto db = state.lock_db();
    update_prescription_refills(*db, rx);
    auto st = db->prepare("SELECT refills_used || ' ' || status FROM prescriptions WHERE id = ?1");
    st.bind_all(rx);
    st.step();
    return st.text(0);
  };
  auto sale = [&](const std::string& status) {
    auto db = state.lock_db();
    std::string id = new_id();
    db->run("INSERT INTO sales (id, invoice_no, user_id, device_id, status, subtotal, total, prescription_id, "
            "created_at) VALUES (?1, ?1, ?2, 'd', ?3, 0, 0, ?4, 'x')",
            id, this->id("owner"), status, rx);
  };
  EXPECT_EQ(state_of(), "0 cancelled");
  sale("completed");
  EXPECT_EQ(state_of(), "0 cancelled");
  sale("voided");
  EXPECT_EQ(state_of(), "0 cancelled");
  sale("completed");
  EXPECT_EQ(state_of(), "1 cancelled");
  sale("completed");
  EXPECT_EQ(state_of(), "2 completed");
}

}  // namespace
}  // namespace tillane::testing
