#include <gtest/gtest.h>

#include "support/shop.h"
#include "svc/setup/permissions.h"

namespace tillane::testing {
namespace {

constexpr const char* A = "allow";
constexpr const char* P = "approval";
constexpr const char* D = "deny";

// The level of every permission in each of the seven roles that set-up makes,
// key by key.
struct KeyLevels {
  const char* key;
  const char* levels[7];
};
constexpr const char* kRoles[7] = {"Owner",   "Manager",    "Pharmacist", "Cashier",
                                   "Inventory Manager", "Accountant", "Warehouse"};
constexpr KeyLevels kLevels[] = {
    {"sell", {A, A, A, A, D, D, D}},
    {"discount_over_limit", {A, A, A, P, D, D, D}},
    {"change_price", {A, A, P, D, D, D, D}},
    {"refund", {A, A, A, P, D, D, D}},
    {"void_sale", {A, P, D, D, D, D, D}},
    {"approve_controlled", {A, D, A, D, D, D, D}},
    {"edit_products", {A, A, D, D, A, D, D}},
    {"receive_purchases", {A, A, A, D, A, D, A}},
    {"adjust_stock", {A, A, D, D, A, D, P}},
    {"transfer_stock", {A, A, D, D, A, D, A}},
    {"view_profit", {A, A, D, D, D, A, D}},
    {"reports", {A, A, A, D, A, A, D}},
    {"customers", {A, A, A, A, D, A, D}},
    {"suppliers", {A, A, D, D, A, A, D}},
    {"expenses", {A, A, D, D, D, A, D}},
    {"manage_team", {A, D, D, D, D, D, D}},
    {"settings", {A, P, D, D, D, D, D}},
    {"audit_log", {A, A, D, D, D, A, D}},
};

TEST(SystemRoles, SetUpGivesEachRoleItsLevelForEveryPermission) {
  ShopFixture shop;
  for (int r = 0; r < 7; ++r) {
    SCOPED_TRACE(kRoles[r]);
    Json stored;
    {
      auto db = shop.state.lock_db();
      auto text = db->opt_text("SELECT permissions FROM roles WHERE name = ?1 AND is_system = 1", kRoles[r]);
      ASSERT_TRUE(text) << "no such system role";
      stored = Json::parse(*text);
    }
    ASSERT_EQ(stored.size(), std::size(kLevels)) << "one level per permission, nothing else";
    shop.add_user(std::string("as-") + kRoles[r], kRoles[r], "9876");
    Session session = shop.sign_in(std::string("as-") + kRoles[r]);
    for (const auto& k : kLevels) {
      EXPECT_EQ(stored.value(k.key, ""), k.levels[r]) << k.key;
      // The signed-in member's checks read the same level.
      auto key = parse_perm(k.key);
      ASSERT_TRUE(key) << k.key;
      EXPECT_EQ(level_text(perm_level(session, *key)), k.levels[r]) << k.key;
      EXPECT_EQ(can(session, *key), std::string(k.levels[r]) == A) << k.key;
    }
  }
}

}  // namespace
}  // namespace tillane::testing
