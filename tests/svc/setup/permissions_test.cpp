#include "svc/setup/permissions.h"

#include <type_traits>

#include <gtest/gtest.h>

#include "support/shop.h"
#include "svc/setup/approvals.h"
#include "svc/setup/mono_clock.h"

namespace tillane::testing {
namespace {

Session with_role(const std::string& role, PermMap perms) {
  Session s;
  s.user_id = "u1";
  s.name = "Someone";
  s.role_name = role;
  s.permissions = perms;
  return s;
}

PermMap one_level(Perm key, PermLevel level) {
  PermMap m;
  m.set(key, level);
  return m;
}

// The map set-up gives the system role of that name.
PermMap system_role(std::string_view name) {
  for (const auto& r : kSystemRoles)
    if (name == r.name) return build_permission_map(r.code);
  ADD_FAILURE() << "no system role " << name;
  return {};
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

// A key given as text does not compile: only the enumeration is taken.
static_assert(!std::is_invocable_v<decltype(&can), const Session&, const char*>);
static_assert(!std::is_invocable_v<decltype(&require_perm), const Session&, const char*, std::string_view>);
static_assert(!std::is_invocable_v<decltype(&perm_level), const Session&, std::string>);

// The stored and interface texts, in catalogue order.
constexpr const char* kKeyTexts[] = {
    "sell",         "discount_over_limit", "change_price",   "refund",       "void_sale",
    "approve_controlled", "edit_products", "receive_purchases", "adjust_stock", "transfer_stock",
    "view_profit",  "reports",             "customers",      "suppliers",    "expenses",
    "manage_team",  "settings",            "audit_log",
};

TEST(Permissions, EveryKeyAndLevelRoundTripsThroughItsText) {
  ASSERT_EQ(std::size(kKeyTexts), kPermCount);
  ASSERT_EQ(kPermissions.size(), kPermCount);
  for (size_t i = 0; i < kPermCount; ++i) {
    const Perm p = static_cast<Perm>(i);
    EXPECT_EQ(perm_key(p), kKeyTexts[i]) << i;
    EXPECT_EQ(parse_perm(kKeyTexts[i]), p) << kKeyTexts[i];
    EXPECT_EQ(kPermissions[i].perm, p) << kKeyTexts[i];
    EXPECT_EQ(require_perm_key(kKeyTexts[i]), p) << kKeyTexts[i];
  }
  struct Level {
    const char* text;
    PermLevel level;
  } levels[] = {{"allow", PermLevel::allow}, {"approval", PermLevel::approval}, {"deny", PermLevel::deny}};
  for (const auto& l : levels) {
    EXPECT_EQ(level_text(l.level), l.text);
    EXPECT_EQ(parse_perm_level(l.text), l.level) << l.text;
  }
  // Texts match exactly or not at all.
  for (const char* bad : {"", "Sell", "sell ", " sell", "reprots", "SELL", "void-sale"})
    EXPECT_EQ(parse_perm(bad), std::nullopt) << bad;
  EXPECT_EQ(parse_perm(std::string_view("sell\0", 5)), std::nullopt);
  for (const char* bad : {"", "Allow", "ALLOW", "allow ", "approve", "denied", "none"})
    EXPECT_EQ(parse_perm_level(bad), std::nullopt) << bad;
  EXPECT_EQ(outcome([] { require_perm_key("reprots"); }), "invalid: Unknown permission.");
}

TEST(Permissions, ACodeGivesOneLevelPerCatalogueKeyInOrder) {
  struct Letter {
    char letter;
    PermLevel level;
  } letters[] = {{'a', PermLevel::allow}, {'p', PermLevel::approval}, {'-', PermLevel::deny},
                 {'x', PermLevel::deny},  {'A', PermLevel::deny},     {'P', PermLevel::deny}};
  for (const auto& l : letters) {
    auto map = build_permission_map(std::string(kPermCount, l.letter));
    for (const auto& p : kPermissions) {
      EXPECT_TRUE(map.names(p.perm)) << l.letter << " " << p.key;
      EXPECT_EQ(map.level(p.perm), l.level) << l.letter << " " << p.key;
    }
  }
  // Letters pair with the keys in catalogue order, and stop at the shorter.
  struct Length {
    std::string code;
    size_t keys;
  } lengths[] = {{"", 0}, {"ap", 2}, {std::string(kPermCount + 7, 'p'), kPermCount}};
  for (const auto& c : lengths)
    for (size_t i = 0; i < kPermCount; ++i) EXPECT_EQ(build_permission_map(c.code).names(Perm(i)), i < c.keys) << i;
  auto two = build_permission_map("pa");
  EXPECT_EQ(two.level(Perm::sell), PermLevel::approval);
  EXPECT_EQ(two.level(Perm::discount_over_limit), PermLevel::allow);
  EXPECT_EQ(two.level(Perm::change_price), PermLevel::deny);
}

TEST(Permissions, ACashierWithEachKeyAtEachLevelPassesOrIsRefused) {
  struct Case {
    PermLevel level;
    const char* require;  // what require_perm gives; {} is the action
    bool can;
  } cases[] = {
      {PermLevel::allow, "pass", true},
      {PermLevel::approval, "approval_required: A manager's PIN is needed to {}.", false},
      {PermLevel::deny, "forbidden: Your role can't {}. Ask the owner to change your permissions.", false},
  };
  const std::string action = "do this";
  for (const auto& c : cases) {
    std::string expected = c.require;
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, action);
    for (size_t i = 0; i < kPermCount; ++i) {
      const Perm key = static_cast<Perm>(i);
      SCOPED_TRACE(std::string(perm_key(key)) + " at " + std::string(level_text(c.level)));
      Session cashier = with_role("Cashier", one_level(key, c.level));
      EXPECT_EQ(perm_level(cashier, key), c.level);
      EXPECT_EQ(can(cashier, key), c.can);
      EXPECT_EQ(outcome([&] { require_perm(cashier, key, action); }), expected);
      // No other key comes with it.
      for (size_t j = 0; j < kPermCount; ++j) {
        if (j == i) continue;
        EXPECT_EQ(perm_level(cashier, static_cast<Perm>(j)), PermLevel::deny) << perm_key(Perm(j));
      }
    }
  }
}

TEST(Permissions, ANonOwnerIsRefusedAKeyTheirRoleDoesNotName) {
  for (const char* role : {"Cashier", "Manager", "owner", "Owner ", "OWNER"}) {
    SCOPED_TRACE(role);
    // A map naming every key but the one checked, each at allow.
    for (size_t i = 0; i < kPermCount; ++i) {
      PermMap others = build_permission_map(std::string(kPermCount, 'a'));
      PermMap missing;
      for (size_t j = 0; j < kPermCount; ++j)
        if (j != i) missing.set(Perm(j), others.level(Perm(j)));
      const Perm key = static_cast<Perm>(i);
      Session s = with_role(role, missing);
      EXPECT_FALSE(missing.names(key));
      EXPECT_EQ(perm_level(s, key), PermLevel::deny) << perm_key(key);
      EXPECT_FALSE(can(s, key)) << perm_key(key);
      EXPECT_EQ(outcome([&] { require_perm(s, key, "see reports"); }),
                "forbidden: Your role can't see reports. Ask the owner to change your permissions.")
          << perm_key(key);
    }
  }
  // Only the role named exactly "Owner" passes without the key, or with it denied.
  for (const PermMap& m : {PermMap{}, build_permission_map(std::string(kPermCount, '-'))}) {
    Session owner = with_role("Owner", m);
    for (const auto& p : kPermissions) {
      EXPECT_EQ(perm_level(owner, p.perm), PermLevel::allow) << p.key;
      EXPECT_EQ(outcome([&] { require_perm(owner, p.perm, "do it"); }), "pass") << p.key;
    }
  }
}

TEST(Permissions, RequirePermGivesApprovalRequiredOrForbidden) {
  Session manager = with_role("Manager", system_role("Manager"));
  Session cashier = with_role("Cashier", system_role("Cashier"));
  EXPECT_EQ(outcome([&] { require_perm(manager, Perm::settings, "change settings"); }),
            "approval_required: A manager's PIN is needed to change settings.");
  EXPECT_EQ(outcome([&] { require_perm(cashier, Perm::edit_products, "add or edit products"); }),
            "forbidden: Your role can't add or edit products. Ask the owner to change your permissions.");
  EXPECT_EQ(outcome([&] { require_perm(cashier, Perm::sell, "sell"); }), "pass");
  EXPECT_EQ(outcome([&] { require_perm(with_role("Owner", {}), Perm::settings, "change settings"); }), "pass");
}

TEST(Permissions, AStoredMapIsReadExactlyOrRefusedNamingTheRole) {
  const std::string fix = " Ask the owner to save the role again.";
  struct Case {
    const char* rule;
    const char* text;
    std::optional<PermMap> map;
    std::string error;
  } cases[] = {
      {"empty object", "{}", PermMap{}, ""},
      {"levels as stored", R"({"refund":"approval","reports":"deny","sell":"allow"})",
       [] {
         PermMap m;
         m.set(Perm::sell, PermLevel::allow);
         m.set(Perm::refund, PermLevel::approval);
         m.set(Perm::reports, PermLevel::deny);
         return m;
       }(),
       ""},
      {"mistyped key", R"({"sell":"allow","reprots":"allow"})", std::nullopt,
       R"(The role Till has an unknown permission (reprots: "allow").)" + fix},
      {"capital Allow", R"({"reports":"Allow"})", std::nullopt,
       R"(The role Till has an unknown permission (reports: "Allow").)" + fix},
      {"level not a text", R"({"reports":true})", std::nullopt,
       "The role Till has an unknown permission (reports: true)." + fix},
      {"not an object", R"(["sell"])", std::nullopt, "The permissions of the role Till can't be read." + fix},
      {"not JSON", "{sell", std::nullopt, "The permissions of the role Till can't be read." + fix},
  };
  for (const auto& c : cases) {
    auto got = parse_permission_map(c.text, "Till");
    if (c.map) {
      ASSERT_TRUE(got) << c.rule << ": " << got.error();
      EXPECT_EQ(*got, *c.map) << c.rule;
      // Written back as it was stored.
      EXPECT_EQ(permission_map_json(*got).dump(), c.text) << c.rule;
    } else {
      ASSERT_FALSE(got) << c.rule;
      EXPECT_EQ(got.error(), c.error) << c.rule;
    }
  }
}

TEST(Permissions, AMistypedStoredKeyStopsSignInWithItsMessage) {
  ShopFixture shop;
  {
    auto db = shop.state.lock_db();
    db->run(R"(UPDATE roles SET permissions = '{"sell":"allow","reprots":"allow"}'
               WHERE name IN ('Cashier', 'Owner'))");
  }
  EXPECT_EQ(message_of(shop.call("login", {{"userId", shop.id("cashier")}, {"pin", ShopFixture::kCashierPin}})),
            R"(The role Cashier has an unknown permission (reprots: "allow"). Ask the owner to save the role again.)");
  // The Owner passes every key whatever the map says, so signs in.
  Json owner = shop.ok("login", {{"userId", shop.id("owner")}, {"pin", ShopFixture::kOwnerPin}});
  EXPECT_EQ(owner["roleName"], "Owner");
  EXPECT_EQ(message_of(shop.call("approvers", {{"permission", "sell"}})),
            R"(The role Cashier has an unknown permission (reprots: "allow"). Ask the owner to save the role again.)");
  EXPECT_EQ(message_of(shop.call("approvers", {{"permission", "reprots"}})), "Unknown permission.");
}

class Approvals : public ::testing::Test {
 protected:
  ShopFixture shop;
  ManualMonoClock clock;
  void SetUp() override {
    shop.add_user("manager", "Manager", "3333", "Maria");
    shop.add_user("pharmacist", "Pharmacist", "4444", "Parveen");
  }
  std::string approve(const Session& s, Perm key, const char* action, std::optional<Approval> a) {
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
  EXPECT_EQ(approve(shop.sign_in("manager"), Perm::discount_over_limit, "give more than 5% discount", std::nullopt),
            "pass");
}

TEST_F(Approvals, WithoutAnApprovalTheInterfaceIsAskedForOne) {
  Session cashier = shop.sign_in("cashier");
  EXPECT_EQ(approve(cashier, Perm::discount_over_limit, "give more than 5% discount", std::nullopt),
            "approval_required: A manager's PIN is needed to give more than 5% discount.");
  EXPECT_EQ(approve(cashier, Perm::change_price, "change prices at the counter", std::nullopt),
            "approval_required: Your role can't change prices at the counter. A manager can approve it with their PIN.");
}

TEST_F(Approvals, ARightApprovalNamesTheApprover) {
  Session cashier = shop.sign_in("cashier");
  EXPECT_EQ(approve(cashier, Perm::discount_over_limit, "give more than 5% discount",
                    Approval{shop.id("manager"), "3333"}),
            "approved by Maria");
  auto db = shop.state.lock_db();
  Approver a = verify_approver_pin(shop.state, *db, Approval{shop.id("owner"), "1234"}, Perm::refund);
  EXPECT_EQ(a.user_id, shop.id("owner"));
  EXPECT_EQ(a.name, "Sana");
}

TEST_F(Approvals, RefusalsOfTheApprover) {
  Session cashier = shop.sign_in("cashier");
  const Perm key = Perm::change_price;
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
    EXPECT_EQ(approve(cashier, Perm::refund, "refund a sale", Approval{shop.id("manager"), "0000"}),
              "invalid: Wrong PIN for the approving staff member.");
  EXPECT_EQ(approve(cashier, Perm::refund, "refund a sale", Approval{shop.id("manager"), "3333"}),
            "invalid: Too many wrong PINs. Try again in 60 seconds.");
  EXPECT_EQ(message_of(shop.call("login", {{"userId", shop.id("manager")}, {"pin", "3333"}})),
            "Too many wrong PINs. Try again in 60 seconds.");
  clock.advance(std::chrono::milliseconds(60'000));
  EXPECT_EQ(approve(cashier, Perm::refund, "refund a sale", Approval{shop.id("manager"), "3333"}),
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
  EXPECT_EQ(message_of(shop.call("approvers", {{"permission", "no_such_key"}})), "Unknown permission.");
  Json only_owners = shop.ok("approvers", {{"permission", "manage_team"}});
  ASSERT_EQ(only_owners.size(), 2u);
  EXPECT_EQ(only_owners[0][1], "Y \u00b7 Owner");
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE users SET active = 0 WHERE role_id = (SELECT id FROM roles WHERE name = 'Owner')");
  }
  EXPECT_EQ(shop.ok("approvers", {{"permission", "manage_team"}}), Json::array());
}

}  // namespace
}  // namespace tillane::testing
