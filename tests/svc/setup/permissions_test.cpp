#include "svc/setup/permissions.h"

#include <gtest/gtest.h>

#include "support/shop.h"
#include "svc/setup/mono_clock.h"

namespace tillane::testing {
namespace {

Session with_role(const std::string& role, std::map<std::string, std::string> perms) {
  Session s;
  s.user_id = "u1";
  s.name = "Someone";
  s.role_name = role;
  s.permissions = std::move(perms);
  return s;
}

// The message and code a check gives, or "pass".
std::string outcome(const std::function<void()>& fn) {
  try {
    fn();
    return "pass";
  } catch (const AppError& e) {
    return std::string(e.code()) + ": " + e.message();
  }
}

TEST(Permissions, ACodeGivesOneLevelPerCatalogueKeyInOrder) {
  struct Letter {
    char letter;
    const char* level;
  } letters[] = {{'a', "allow"}, {'p', "approval"}, {'-', "deny"}, {'x', "deny"}, {'A', "deny"}, {'P', "deny"}};
  for (const auto& l : letters) {
    auto map = build_permission_map(std::string(kPermissions.size(), l.letter));
    ASSERT_EQ(map.size(), kPermissions.size()) << l.letter;
    for (const auto& p : kPermissions) EXPECT_EQ(map[p.key], l.level) << l.letter << " " << p.key;
  }
  // Letters pair with the keys in catalogue order, and stop at the shorter.
  struct Length {
    std::string code;
    size_t keys;
  } lengths[] = {{"", 0}, {"ap", 2}, {std::string(kPermissions.size() + 7, 'p'), kPermissions.size()}};
  for (const auto& c : lengths) {
    auto map = build_permission_map(c.code);
    ASSERT_EQ(map.size(), c.keys) << c.code;
    for (size_t i = 0; i < c.keys; ++i) EXPECT_TRUE(map.contains(kPermissions[i].key)) << i;
  }
  auto two = build_permission_map("pa");
  EXPECT_EQ(two[kPermissions[0].key], "approval");
  EXPECT_EQ(two[kPermissions[1].key], "allow");
}

TEST(Permissions, OnlyTheExactTextAllowPasses) {
  struct Case {
    const char* rule;
    std::string role;
    std::map<std::string, std::string> perms;
    const char* level;
    bool can;
  } cases[] = {
      {"allow passes", "Cashier", {{"reports", "allow"}}, "allow", true},
      {"capital Allow is not allow", "Cashier", {{"reports", "Allow"}}, "Allow", false},
      {"approval does not pass can", "Cashier", {{"reports", "approval"}}, "approval", false},
      {"missing key is deny", "Cashier", {}, "deny", false},
      {"Owner passes a missing key", "Owner", {}, "allow", true},
      {"Owner passes a denied key", "Owner", {{"reports", "deny"}}, "allow", true},
      {"owner in lower case is no owner", "owner", {}, "deny", false},
  };
  for (const auto& c : cases) {
    Session s = with_role(c.role, c.perms);
    EXPECT_EQ(perm_level(s, "reports"), c.level) << c.rule;
    EXPECT_EQ(can(s, "reports"), c.can) << c.rule;
  }
  Session owner = with_role("Owner", {});
  for (const auto& p : kPermissions) EXPECT_TRUE(can(owner, p.key)) << p.key;
  EXPECT_TRUE(can(owner, "a_key_nobody_has"));
}

TEST(Permissions, RequirePermGivesApprovalRequiredOrForbidden) {
  Session manager = with_role("Manager", build_permission_map("aaaap-aaaaaaaaa-pa"));
  Session cashier = with_role("Cashier", build_permission_map("ap-p--------a-----"));
  EXPECT_EQ(outcome([&] { require_perm(manager, "settings", "change settings"); }),
            "approval_required: A manager's PIN is needed to change settings.");
  EXPECT_EQ(outcome([&] { require_perm(cashier, "edit_products", "add or edit products"); }),
            "forbidden: Your role can't add or edit products. Ask the owner to change your permissions.");
  EXPECT_EQ(outcome([&] { require_perm(cashier, "sell", "sell"); }), "pass");
  EXPECT_EQ(outcome([&] { require_perm(with_role("Owner", {}), "settings", "change settings"); }), "pass");
}

class Approvals : public ::testing::Test {
 protected:
  ShopFixture shop;
  ManualMonoClock clock;
  void SetUp() override {
    shop.add_user("manager", "Manager", "3333", "Maria");
    shop.add_user("pharmacist", "Pharmacist", "4444", "Parveen");
  }
  std::string approve(const Session& s, const char* key, const char* action, std::optional<Approval> a) {
    try {
      auto db = shop.state.lock_db();
      auto name = require_or_approve(shop.state, *db, s, key, action, a);
      return name ? "approved by " + *name : "pass";
    } catch (const AppError& e) {
      return std::string(e.code()) + ": " + e.message();
    }
  }
};

TEST_F(Approvals, OwnRoleAllowingPassesWithoutApprover) {
  EXPECT_EQ(approve(shop.sign_in("manager"), "discount_over_limit", "give more than 5% discount", std::nullopt), "pass");
}

TEST_F(Approvals, WithoutAnApprovalTheInterfaceIsAskedForOne) {
  Session cashier = shop.sign_in("cashier");
  EXPECT_EQ(approve(cashier, "discount_over_limit", "give more than 5% discount", std::nullopt),
            "approval_required: A manager's PIN is needed to give more than 5% discount.");
  EXPECT_EQ(approve(cashier, "change_price", "change prices at the counter", std::nullopt),
            "approval_required: Your role can't change prices at the counter. A manager can approve it with their PIN.");
}

TEST_F(Approvals, ARightApprovalNamesTheApprover) {
  Session cashier = shop.sign_in("cashier");
  EXPECT_EQ(approve(cashier, "discount_over_limit", "give more than 5% discount",
                    Approval{shop.id("manager"), "3333"}),
            "approved by Maria");
  auto db = shop.state.lock_db();
  Approver a = verify_approver_pin(shop.state, *db, Approval{shop.id("owner"), "1234"}, "refund");
  EXPECT_EQ(a.user_id, shop.id("owner"));
  EXPECT_EQ(a.name, "Sana");
}

TEST_F(Approvals, RefusalsOfTheApprover) {
  Session cashier = shop.sign_in("cashier");
  const char* key = "change_price";
  const char* action = "change prices at the counter";
  EXPECT_EQ(approve(cashier, key, action, Approval{shop.id("pharmacist"), "4444"}),
            "invalid: Parveen can't approve this. Ask a manager or the owner.");
  EXPECT_EQ(approve(cashier, key, action, Approval{shop.id("manager"), "0000"}),
            "invalid: Wrong PIN for the approving staff member.");
  EXPECT_EQ(approve(cashier, key, action, Approval{"nobody", "3333"}), "invalid: Choose who is approving.");
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE users SET active = 0 WHERE id = ?1", shop.id("manager"));
  }
  EXPECT_EQ(approve(cashier, key, action, Approval{shop.id("manager"), "3333"}), "invalid: Choose who is approving.");
}

TEST_F(Approvals, WrongApproverPinsLockTheApproverForSignInToo) {
  Session cashier = shop.sign_in("cashier");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(approve(cashier, "refund", "refund a sale", Approval{shop.id("manager"), "0000"}),
              "invalid: Wrong PIN for the approving staff member.");
  EXPECT_EQ(approve(cashier, "refund", "refund a sale", Approval{shop.id("manager"), "3333"}),
            "invalid: Too many wrong PINs. Try again in 60 seconds.");
  EXPECT_EQ(message_of(shop.call("login", {{"userId", shop.id("manager")}, {"pin", "3333"}})),
            "Too many wrong PINs. Try again in 60 seconds.");
  clock.advance(std::chrono::milliseconds(60'000));
  EXPECT_EQ(approve(cashier, "refund", "refund a sale", Approval{shop.id("manager"), "3333"}),
            "approved by Maria");
}

TEST_F(Approvals, ApprovalIsDecodedFromItsRecord) {
  Approval a = decode_approval(Json{{"userId", "u"}, {"pin", "1234"}});
  EXPECT_EQ(a.user_id, "u");
  EXPECT_EQ(a.pin, "1234");
  EXPECT_THROW(decode_approval(Json{{"userId", "u"}}), DecodeError);
}

TEST(ApproversList, NonOwnersFirstThenOwnersEachByName) {
  ShopFixture shop;
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE users SET name = 'Z' WHERE id = ?1", shop.id("owner"));
    db->run("UPDATE users SET name = 'C' WHERE id = ?1", shop.id("cashier"));
  }
  shop.add_user("b", "Manager", "3333", "B");
  shop.add_user("a", "Pharmacist", "4444", "A");
  shop.add_user("y", "Owner", "5555", "Y");
  shop.sign_in("cashier");
  Json expected = Json::array({Json::array({shop.id("a"), "A \u00b7 Pharmacist"}),
                               Json::array({shop.id("b"), "B \u00b7 Manager"}),
                               Json::array({shop.id("y"), "Y \u00b7 Owner"}),
                               Json::array({shop.id("owner"), "Z \u00b7 Owner"})});
  EXPECT_EQ(shop.ok("approvers", {{"permission", "refund"}}), expected);
  Json only_owners = shop.ok("approvers", {{"permission", "no_such_key"}});
  ASSERT_EQ(only_owners.size(), 2u);
  EXPECT_EQ(only_owners[0][1], "Y \u00b7 Owner");
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE users SET active = 0 WHERE role_id = (SELECT id FROM roles WHERE name = 'Owner')");
  }
  EXPECT_EQ(shop.ok("approvers", {{"permission", "no_such_key"}}), Json::array());
}

}  // namespace
}  // namespace tillane::testing
