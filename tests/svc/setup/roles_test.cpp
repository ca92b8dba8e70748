#include "svc/setup/roles.h"

#include <gtest/gtest.h>

#include "support/shop.h"
#include "svc/setup/permissions.h"

namespace tillane::testing {
namespace {

class Roles : public ::testing::Test {
 protected:
  ShopFixture shop;
  void SetUp() override { shop.sign_in_owner(); }
  Reply save(Json args) { return shop.call("save_role", args); }
  int64_t count(const std::string& sql) {
    auto db = shop.state.lock_db();
    return db->one_i64(sql);
  }
  std::string stored(const std::string& id, const char* col) {
    auto db = shop.state.lock_db();
    return *db->opt_text(std::string("SELECT ") + col + " FROM roles WHERE id = ?1", id);
  }
};

TEST_F(Roles, ListShowsTheRolesTheirUsersAndTheCatalogue) {
  std::string off = shop.add_user("off", "Accountant", "1111", "Off");
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE users SET active = 0 WHERE id = ?1", off);
    db->run("UPDATE roles SET permissions = '{oops' WHERE name = 'Warehouse'");
  }
  std::string added = shop.ok("save_role", {{"name", "Night shift"}, {"permissions", {{"sell", "allow"}}}});
  Json out = shop.ok("list_roles");
  ASSERT_EQ(out["roles"].size(), 8u);
  EXPECT_EQ(out["roles"][0]["name"], "Owner");
  EXPECT_EQ(out["roles"][0]["users"], 1);
  EXPECT_EQ(out["roles"][3]["name"], "Cashier");
  EXPECT_EQ(out["roles"][3]["users"], 1);
  EXPECT_EQ(out["roles"][5]["name"], "Accountant");
  EXPECT_EQ(out["roles"][5]["users"], 0) << "switched-off people are not counted";
  EXPECT_EQ(out["roles"][6]["permissions"], Json::object()) << "unreadable permissions show as empty";
  EXPECT_EQ(out["roles"][7].dump(), Json({{"id", added},
                                          {"name", "Night shift"},
                                          {"isSystem", false},
                                          {"permissions", {{"sell", "allow"}}},
                                          {"users", 0}})
                                        .dump());
  ASSERT_EQ(out["permissions"].size(), 18u);
  EXPECT_EQ(out["permissions"][3].dump(), R"({"key":"refund","group":"Selling","label":"Refund / return"})");
  EXPECT_EQ(out["permissions"][10]["group"], "Money & data");
}

TEST_F(Roles, ARoleWithAnUnknownStoredEntryShowsWithoutItAndSavesBackReadable) {
  {
    auto db = shop.state.lock_db();
    db->run(R"(UPDATE roles SET permissions = '{"sell":"allow","reprots":"allow","refund":"Allow"}'
               WHERE name = 'Cashier')");
  }
  EXPECT_EQ(code_of(shop.call("login", {{"userId", shop.id("cashier")}, {"pin", "2222"}})), "invalid");
  shop.sign_in_owner();
  Json roles = shop.ok("list_roles")["roles"];
  ASSERT_EQ(roles.size(), 7u);
  ASSERT_EQ(roles[3]["name"], "Cashier");
  EXPECT_EQ(roles[3]["permissions"], Json({{"sell", "allow"}}));
  // What the screen sends back is what it was shown, plus the change.
  Json perms = roles[3]["permissions"];
  perms["reports"] = "allow";
  shop.ok("save_role", {{"id", shop.role_id("Cashier")}, {"name", "Cashier"}, {"permissions", perms}});
  Json s = shop.ok("login", {{"userId", shop.id("cashier")}, {"pin", "2222"}});
  EXPECT_EQ(s["perms"], Json({{"reports", "allow"}, {"sell", "allow"}}));
}

TEST_F(Roles, CreateAndUpdateWriteTheirAuditEntries) {
  std::string id = shop.ok("save_role", {{"name", "  Night shift "}, {"permissions", Json::object()}});
  EXPECT_EQ(stored(id, "name"), "Night shift");
  EXPECT_EQ(stored(id, "permissions"), "{}");
  EXPECT_EQ(stored(id, "is_system"), "0");
  std::string cashier = shop.role_id("Cashier");
  EXPECT_EQ(shop.ok("save_role", {{"id", cashier}, {"name", "Till"}, {"permissions", {{"refund", "allow"}}}}), cashier);
  EXPECT_EQ(stored(cashier, "name"), "Till");
  EXPECT_EQ(stored(cashier, "is_system"), "1");
  EXPECT_EQ(stored(cashier, "permissions"), R"({"refund":"allow"})");
  auto db = shop.state.lock_db();
  auto st = db->prepare("SELECT action, entity, entity_id, summary FROM audit_log WHERE entity = 'role' ORDER BY rowid");
  std::vector<std::string> rows;
  while (st.step()) rows.push_back(st.text(0) + "|" + st.text(1) + "|" + st.text(2) + "|" + st.text(3));
  EXPECT_EQ(rows, (std::vector<std::string>{"role_create|role|" + id + "|Created role Night shift",
                                            "role_update|role|" + cashier + "|Changed permissions for Till"}));
}

TEST_F(Roles, Refusals) {
  std::string owner = shop.role_id("Owner");
  struct Case {
    const char* rule;
    Json args;
    const char* code;
    const char* message;
  } cases[] = {
      {"empty name", {{"name", " "}, {"permissions", Json::object()}}, "invalid", "Give the role a name."},
      {"unknown key", {{"name", "X"}, {"permissions", {{"fly", "allow"}}}}, "invalid", "Unknown permission."},
      {"key in other case", {{"name", "X"}, {"permissions", {{"Sell", "allow"}}}}, "invalid", "Unknown permission."},
      {"level in other case", {{"name", "X"}, {"permissions", {{"sell", "Allow"}}}}, "invalid", "Unknown permission."},
      {"the Owner role", {{"id", owner}, {"name", "Owner"}, {"permissions", Json::object()}}, "invalid",
       "The Owner role always has full access."},
      {"a new role named Owner", {{"name", "Owner"}, {"permissions", Json::object()}}, "db",
       "Database error: UNIQUE constraint failed: roles.name"},
      {"another role's name",
       {{"id", shop.role_id("Cashier")}, {"name", "Manager"}, {"permissions", Json::object()}}, "db",
       "Database error: UNIQUE constraint failed: roles.name"},
      {"an id that matches no role", {{"id", "no-such-role"}, {"name", "X"}, {"permissions", Json::object()}},
       "invalid", "This role no longer exists."},
  };
  for (const auto& c : cases) {
    Reply r = save(c.args);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM roles"), 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity = 'role'"), 0);
  EXPECT_EQ(stored(shop.role_id("Cashier"), "name"), "Cashier");
}

TEST_F(Roles, OwnerInLowerCaseIsJustAnotherRole) {
  std::string id = shop.ok("save_role", {{"name", "owner"}, {"permissions", Json::object()}});
  shop.add_user("x", "owner", "1111", "Xavier");
  Session s = shop.sign_in("x");
  EXPECT_FALSE(can(s, Perm::sell));
  EXPECT_EQ(s.role_id, id);
}

TEST_F(Roles, ARoleChangeReachesStaffAtTheirNextSignIn) {
  Session before = shop.sign_in("cashier");
  shop.sign_in_owner();
  shop.ok("save_role", {{"id", shop.role_id("Cashier")}, {"name", "Cashier"}, {"permissions", {{"reports", "allow"}}}});
  EXPECT_FALSE(can(before, Perm::reports));
  EXPECT_TRUE(can(shop.sign_in("cashier"), Perm::reports));
}

}  // namespace
}  // namespace tillane::testing
