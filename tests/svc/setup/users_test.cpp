#include "svc/setup/users.h"

#include <gtest/gtest.h>

#include "db/clock.h"
#include "support/shop.h"
#include "svc/setup/pins.h"

namespace tillane::testing {
namespace {

class SaveUser : public ::testing::Test {
 protected:
  ShopFixture shop;
  void SetUp() override { shop.sign_in_owner(); }

  Json person(const std::string& handle, const std::string& name, const std::string& role, bool active = true) {
    return {{"id", shop.id(handle)}, {"name", name}, {"roleId", shop.role_id(role)}, {"active", active}};
  }
  Reply save(Json input) { return shop.call("save_user", {{"input", std::move(input)}}); }

  // action: summary, oldest first.
  std::vector<std::string> audit() {
    auto db = shop.state.lock_db();
    std::vector<std::string> out;
    auto st = db->prepare("SELECT action, summary, entity, details IS NULL FROM audit_log "
                          "WHERE action IN ('user_create','pin_reset','role_change','user_active') ORDER BY rowid");
    while (st.step()) {
      EXPECT_EQ(st.text(2), "user");
      EXPECT_EQ(st.i64(3), 1);
      out.push_back(st.text(0) + ": " + st.text(1));
    }
    return out;
  }
  std::string column(const std::string& handle, const char* col) {
    auto db = shop.state.lock_db();
    return *db->opt_text(std::string("SELECT ") + col + " FROM users WHERE id = ?1", shop.id(handle));
  }
};

TEST_F(SaveUser, AddsAnActivePersonWithAHashedPin) {
  Reply r = save({{"name", "  Hina "}, {"roleId", shop.role_id("Pharmacist")}, {"pin", "5678"}, {"active", false}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  std::string id = r.value.get<std::string>();
  {
    auto db = shop.state.lock_db();
    auto st = db->prepare("SELECT name, active, pin_hash, created_at = updated_at FROM users WHERE id = ?1");
    st.bind(1, id);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "Hina");
    EXPECT_EQ(st.i64(1), 1) << "a new person always starts active";
    EXPECT_TRUE(verify_pin(st.text(2), "5678"));
    EXPECT_EQ(st.i64(3), 1);
  }
  EXPECT_EQ(audit(), std::vector<std::string>{"user_create: Added Hina as Pharmacist"});
}

TEST_F(SaveUser, EachKindOfChangeWritesItsOwnEntryInOrder) {
  Json in = person("cashier", "Bilal", "Manager", false);
  in["pin"] = "7777";
  ASSERT_TRUE(save(in).ok);
  EXPECT_TRUE(verify_pin(column("cashier", "pin_hash"), "7777"));
  EXPECT_EQ(audit(), (std::vector<std::string>{"pin_reset: Reset PIN for Bilal",
                                               "role_change: Bilal: Cashier \u2192 Manager",
                                               "user_active: Switched off Bilal"}));
  ASSERT_TRUE(save(person("cashier", "Bilal", "Manager", true)).ok);
  EXPECT_EQ(audit().back(), "user_active: Switched on Bilal");
}

TEST_F(SaveUser, ANameOnlyOrEmptyPinChangeWritesNoEntry) {
  std::string hash = column("cashier", "pin_hash");
  for (Json pin : {Json(nullptr), Json("")}) {
    Json in = person("cashier", " Bilal Khan ", "Cashier");
    in["pin"] = pin;
    ASSERT_TRUE(save(in).ok);
  }
  Json absent = person("cashier", "Bilal Khan", "Cashier");
  ASSERT_TRUE(save(absent).ok);
  EXPECT_EQ(column("cashier", "name"), "Bilal Khan");
  EXPECT_EQ(column("cashier", "pin_hash"), hash);
  EXPECT_TRUE(audit().empty());
}

TEST_F(SaveUser, RefusalsKeepNothingOfTheSave) {
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE settings SET value = '6' WHERE key = 'security.pin_length'");
  }
  auto with = [](Json j, const char* k, Json v) {
    j[k] = std::move(v);
    return j;
  };
  Json base = person("cashier", "Renamed", "Manager");
  struct Case {
    const char* rule;
    Json input;
    const char* code;
    const char* message;
  } cases[] = {
      {"empty name", with(base, "name", "  "), "invalid", "Add the person's name."},
      {"unknown role", with(base, "roleId", "no-role"), "db", "Database error: Query returned no rows"},
      {"PIN of the wrong length", with(base, "pin", "1234"), "invalid", "PINs in this shop have 6 digits."},
      {"right length with a letter", with(base, "pin", "12345a"), "invalid", "PIN must be 4 to 6 digits."},
      {"unknown person", with(base, "id", "nobody"), "db", "Database error: Query returned no rows"},
      {"new person without PIN", with(with(base, "id", nullptr), "pin", nullptr), "invalid",
       "Set a PIN for the new staff member."},
      {"new person with empty PIN", with(with(base, "id", nullptr), "pin", ""), "invalid",
       "PIN must be 4 to 6 digits."},
  };
  for (const auto& c : cases) {
    Reply r = save(c.input);
    EXPECT_EQ(code_of(r), c.code) << c.rule;
    EXPECT_EQ(message_of(r), c.message) << c.rule;
  }
  EXPECT_EQ(column("cashier", "name"), "Bilal");
  EXPECT_EQ(column("cashier", "role_id"), shop.role_id("Cashier"));
  EXPECT_TRUE(audit().empty());
  auto db = shop.state.lock_db();
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM users"), 2);
}

TEST_F(SaveUser, PinLengthFallsBackToFour) {
  for (const char* stored : {static_cast<const char*>("abc"), static_cast<const char*>(nullptr)}) {
    {
      auto db = shop.state.lock_db();
      if (stored)
        db->run("UPDATE settings SET value = ?1 WHERE key = 'security.pin_length'", stored);
      else
        db->run("DELETE FROM settings WHERE key = 'security.pin_length'");
    }
    Json in = person("cashier", "Bilal", "Cashier");
    in["pin"] = "123456";
    EXPECT_EQ(message_of(save(in)), "PINs in this shop have 4 digits.");
  }
}

TEST_F(SaveUser, TheLastActiveOwnerStaysAnActiveOwner) {
  const char* msg = "There must always be at least one active owner.";
  EXPECT_EQ(message_of(save(person("owner", "Sana", "Owner", false))), msg);
  EXPECT_EQ(message_of(save(person("owner", "Sana", "Manager"))), msg);
  // A new name and PIN are fine: they stay an active owner.
  Json in = person("owner", "Sana B", "Owner");
  in["pin"] = "4321";
  EXPECT_TRUE(save(in).ok);
  // With a second active owner the change goes through.
  shop.add_user("owner2", "Owner", "1111", "Omar");
  EXPECT_TRUE(save(person("owner", "Sana B", "Manager")).ok);
  EXPECT_EQ(message_of(save(person("owner2", "Omar", "Owner", false))), msg);
}

TEST_F(SaveUser, ASwitchedOffOwnerTakesNoPartInTheOwnerCount) {
  shop.add_user("owner2", "Owner", "1111", "Omar");
  ASSERT_TRUE(save(person("owner2", "Omar", "Owner", false)).ok);
  EXPECT_TRUE(save(person("owner2", "Omar R", "Accountant", false)).ok);
}

TEST_F(SaveUser, OnlyAnOwnerGivesOrTakesAwayTheOwnerRole) {
  shop.add_user("manager", "Manager", "3333", "Maria");
  shop.add_user("owner2", "Owner", "1111", "Omar");
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE roles SET permissions = json_set(permissions, '$.manage_team', 'allow') WHERE name = 'Manager'");
  }
  shop.sign_in("manager");
  const char* give = "Only an owner can make someone an owner.";
  EXPECT_EQ(message_of(save({{"name", "New"}, {"roleId", shop.role_id("Owner")}, {"pin", "1212"}, {"active", true}})),
            give);
  EXPECT_EQ(message_of(save(person("owner2", "Omar Renamed", "Owner"))), give);
  EXPECT_EQ(message_of(save(person("owner2", "Omar", "Owner", false))), give);
  EXPECT_EQ(message_of(save(person("owner2", "Omar", "Cashier"))),
            "Only an owner can take the Owner role away from someone.");
  // Other staff are the manager's to change.
  EXPECT_TRUE(save(person("cashier", "Bilal", "Pharmacist")).ok);
  shop.sign_in_owner();
  EXPECT_TRUE(save(person("owner2", "Omar", "Cashier")).ok);
}

TEST(ListUsers, ActiveFirstOwnersFirstThenByName) {
  ShopFixture shop;
  shop.add_user("b", "Owner", "1111", "Bushra");
  std::string off_owner = shop.add_user("aoff", "Owner", "1111", "Aamir");
  std::string off = shop.add_user("off", "Cashier", "1111", "Adeel");
  shop.add_user("lower", "Cashier", "1111", "asad");
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE users SET active = 0 WHERE id IN (?1, ?2)", off_owner, off);
  }
  shop.sign_in_owner();
  Json list = shop.ok("list_users");
  std::vector<std::string> names;
  for (const auto& u : list) names.push_back(u["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Bushra", "Sana", "Bilal", "asad", "Aamir", "Adeel"}));
  EXPECT_EQ(list[2].dump(), Json({{"id", shop.id("cashier")},
                                  {"name", "Bilal"},
                                  {"roleId", shop.role_id("Cashier")},
                                  {"roleName", "Cashier"},
                                  {"active", true},
                                  {"lastActive", nullptr},
                                  {"salesToday", 0}})
                                .dump());
  EXPECT_EQ(list[4]["active"], false);
}

TEST(ListUsers, LastActiveAndTodaysCompletedSales) {
  ShopFixture shop;
  std::string c = shop.id("cashier");
  {
    auto db = shop.state.lock_db();
    db->run("INSERT INTO audit_log(id, user_id, user_name, action, summary, device_id, created_at) VALUES "
            "('a1', ?1, 'Bilal', 'x', 's', 'd', '2025-01-01T10:00:00.000Z'), "
            "('a2', ?1, 'Bilal', 'x', 's', 'd', '2025-03-01T10:00:00.000Z'), "
            "('a3', ?1, 'Bilal', 'x', 's', 'd', '2025-02-01T10:00:00.000Z')",
            c);
    // Today in local time (TZ is pinned for the tests), yesterday, and a voided bill.
    std::string today = now_rfc3339();
    std::string yesterday = date_days_ago(1);
    db->run("INSERT INTO sales(id, invoice_no, user_id, device_id, status, subtotal, total, created_at) VALUES "
            "('s1', 'G1-00001', ?1, 'd', 'completed', 12000, 12000, ?2), "
            "('s2', 'G1-00002', ?1, 'd', 'completed', 550, 550, ?2), "
            "('s3', 'G1-00003', ?1, 'd', 'voided', 9900, 9900, ?2), "
            "('s4', 'G1-00004', ?1, 'd', 'completed', 7000, 7000, ?3)",
            c, today, yesterday);
  }
  shop.sign_in_owner();
  Json list = shop.ok("list_users");
  Json bilal = list[1];
  ASSERT_EQ(bilal["id"], c);
  EXPECT_EQ(bilal["lastActive"], "2025-03-01T10:00:00.000Z");
  EXPECT_EQ(bilal["salesToday"], 12550);
  EXPECT_EQ(list[0]["salesToday"], 0);
}

}  // namespace
}  // namespace tillane::testing
