#include "svc/setup/login.h"

#include <gtest/gtest.h>

#include "db/clock.h"
#include "support/shop.h"
#include "svc/setup/mono_clock.h"
#include "svc/setup/permissions.h"

namespace tillane::testing {
namespace {

using std::chrono::milliseconds;

class Login : public ::testing::Test {
 protected:
  ShopFixture shop;
  ManualMonoClock clock;

  Reply login(const std::string& handle, const std::string& pin) {
    return shop.call("login", {{"userId", shop.id(handle)}, {"pin", pin}});
  }
};

TEST_F(Login, RightPinSignsInWithTheSessionAndAnAuditEntry) {
  Json s = shop.ok("login", {{"userId", shop.id("cashier")}, {"pin", "2222"}});
  // The interface gets the role's map as it is stored.
  Json stored = Json::parse(*shop.state.lock_db()->opt_text("SELECT permissions FROM roles WHERE name = 'Cashier'"));
  ASSERT_EQ(stored.size(), 18u);
  EXPECT_EQ(s.dump(), Json({{"userId", shop.id("cashier")},
                            {"name", "Bilal"},
                            {"roleId", shop.role_id("Cashier")},
                            {"roleName", "Cashier"},
                            {"perms", stored},
                            {"shiftId", nullptr}})
                           .dump());
  EXPECT_EQ(shop.ok("current_session"), s);
  auto db = shop.state.lock_db();
  auto st = db->prepare("SELECT user_id, user_name, action, entity, entity_id, summary, details, device_id FROM audit_log "
                        "WHERE action = 'sign_in'");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), shop.id("cashier"));
  EXPECT_EQ(st.text(1), "Bilal");
  EXPECT_EQ(st.text(3), "user");
  EXPECT_EQ(st.text(4), shop.id("cashier"));
  EXPECT_EQ(st.text(5), "Signed in");
  EXPECT_TRUE(st.is_null(6));
  EXPECT_EQ(st.text(7), "device-test");
}

TEST_F(Login, FiveWrongPinsLockTheUserForAMinute) {
  const char* expected[] = {
      "Wrong PIN. 4 tries left before a one-minute wait.", "Wrong PIN. 3 tries left before a one-minute wait.",
      "Wrong PIN. 2 tries left before a one-minute wait.", "Wrong PIN. 1 tries left before a one-minute wait.",
      "Wrong PIN. Wait one minute before trying again.",
  };
  for (const char* msg : expected) {
    clock.advance(milliseconds(10'000));
    Reply r = login("cashier", "9999");
    EXPECT_EQ(code_of(r), "invalid");
    EXPECT_EQ(message_of(r), msg);
  }
  // Right or wrong, the PIN is not even checked while locked.
  EXPECT_EQ(message_of(login("cashier", "2222")), "Too many wrong PINs. Try again in 60 seconds.");
  clock.advance(milliseconds(30'500));
  EXPECT_EQ(message_of(login("cashier", "9999")), "Too many wrong PINs. Try again in 30 seconds.");
  clock.advance(milliseconds(28'700));  // 59.2 s after the fifth
  EXPECT_EQ(message_of(login("cashier", "2222")), "Too many wrong PINs. Try again in 1 seconds.");
  clock.advance(milliseconds(800));  // 60 s: the PIN is checked again
  EXPECT_EQ(code_of(login("cashier", "2222")), "ok");
  EXPECT_EQ(shop.state.with_login_failures([](auto& t) { return t.size(); }), 0u);
  EXPECT_EQ(shop.state.session_copy()->user_id, shop.id("cashier"));
}

TEST_F(Login, AfterTheMinuteAWrongPinCountsAsTheFirst) {
  for (int i = 0; i < 5; ++i) login("cashier", "9999");
  clock.advance(milliseconds(61'000));
  EXPECT_EQ(message_of(login("cashier", "9999")), "Wrong PIN. 4 tries left before a one-minute wait.");
}

TEST_F(Login, AGapOfMoreThanAMinuteRestartsTheCount) {
  login("cashier", "9999");
  clock.advance(milliseconds(60'000));  // exactly a minute still counts on
  EXPECT_EQ(message_of(login("cashier", "9999")), "Wrong PIN. 3 tries left before a one-minute wait.");
  clock.advance(milliseconds(60'001));
  EXPECT_EQ(message_of(login("cashier", "9999")), "Wrong PIN. 4 tries left before a one-minute wait.");
}

TEST_F(Login, ThePinIsCheckedAsGiven) {
  EXPECT_EQ(message_of(login("cashier", "")), "Wrong PIN. 4 tries left before a one-minute wait.");
  EXPECT_EQ(message_of(login("cashier", " 2222")), "Wrong PIN. 3 tries left before a one-minute wait.");
  EXPECT_EQ(message_of(login("cashier", "22a2")), "Wrong PIN. 2 tries left before a one-minute wait.");
}

TEST_F(Login, ALockedUserSwitchedOffStillSeesTheLockOut) {
  for (int i = 0; i < 5; ++i) login("cashier", "9999");
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE users SET active = 0 WHERE id = ?1", shop.id("cashier"));
  }
  EXPECT_EQ(message_of(login("cashier", "2222")), "Too many wrong PINs. Try again in 60 seconds.");
  clock.advance(milliseconds(60'000));
  EXPECT_EQ(message_of(login("cashier", "2222")), "Choose your name first.");
}

TEST_F(Login, ARightPinForgetsEarlierWrongOnes) {
  for (int i = 0; i < 3; ++i) login("cashier", "9999");
  EXPECT_EQ(code_of(login("cashier", "2222")), "ok");
  EXPECT_EQ(message_of(login("cashier", "9999")), "Wrong PIN. 4 tries left before a one-minute wait.");
}

TEST_F(Login, OneUsersWrongPinsNeverLockAnother) {
  for (int i = 0; i < 5; ++i) login("cashier", "9999");
  EXPECT_EQ(code_of(login("owner", "1234")), "ok");
}

TEST_F(Login, UnknownOrSwitchedOffUsersAreNeverCounted) {
  for (int i = 0; i < 7; ++i) {
    Reply r = shop.call("login", {{"userId", "no-such-user"}, {"pin", "1234"}});
    EXPECT_EQ(message_of(r), "Choose your name first.");
  }
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE users SET active = 0 WHERE id = ?1", shop.id("cashier"));
  }
  EXPECT_EQ(message_of(login("cashier", "2222")), "Choose your name first.");
  EXPECT_EQ(shop.state.with_login_failures([](auto& t) { return t.size(); }), 0u);
}

TEST_F(Login, AFailedSignInKeepsThePreviousSession) {
  shop.sign_in_owner();
  EXPECT_EQ(code_of(login("cashier", "9999")), "invalid");
  EXPECT_EQ(shop.state.session_copy()->name, "Sana");
  // A new sign-in simply replaces the session.
  EXPECT_EQ(code_of(login("cashier", "2222")), "ok");
  EXPECT_EQ(shop.state.session_copy()->name, "Bilal");
}

TEST_F(Login, TakesTheOpenShiftOfThisComputerOnly) {
  {
    auto db = shop.state.lock_db();
    db->run("INSERT INTO shifts(id, user_id, device_id, opened_at) VALUES ('s-other', ?1, 'device-other', ?2)",
            shop.id("cashier"), now_rfc3339());
  }
  EXPECT_TRUE(shop.ok("login", {{"userId", shop.id("cashier")}, {"pin", "2222"}})["shiftId"].is_null());
  {
    auto db = shop.state.lock_db();
    db->run("INSERT INTO shifts(id, user_id, device_id, opened_at) VALUES ('s-old', ?1, 'device-test', "
            "'2025-01-01T08:00:00.000Z'), ('s-new', ?1, 'device-test', '2025-01-02T08:00:00.000Z')",
            shop.id("cashier"));
  }
  EXPECT_EQ(shop.ok("login", {{"userId", shop.id("cashier")}, {"pin", "2222"}})["shiftId"], "s-new");
}

TEST_F(Login, ARoleWithUnreadablePermissionsIsRefusedNamingIt) {
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE roles SET permissions = 'not json' WHERE name = 'Cashier'");
  }
  Reply r = shop.call("login", {{"userId", shop.id("cashier")}, {"pin", "2222"}});
  EXPECT_EQ(code_of(r), "invalid");
  EXPECT_EQ(message_of(r), "The permissions of the role Cashier can't be read. Ask the owner to save the role again.");
  EXPECT_TRUE(shop.ok("current_session").is_null());
  auto db = shop.state.lock_db();
  EXPECT_EQ(db->opt_text("SELECT id FROM audit_log WHERE action = 'sign_in'"), std::nullopt);
}

TEST_F(Login, LogoutAndCurrentSessionWithNobody) {
  EXPECT_TRUE(shop.ok("logout").is_null());
  EXPECT_TRUE(shop.ok("current_session").is_null());
  shop.sign_in_owner();
  EXPECT_EQ(shop.ok("current_session")["name"], "Sana");
  EXPECT_TRUE(shop.ok("logout").is_null());
  EXPECT_TRUE(shop.ok("current_session").is_null());
}

TEST(LoginUsers, OwnersFirstThenByteOrderOfNames) {
  ShopFixture shop;
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE users SET name = 'Z' WHERE id = ?1", shop.id("owner"));
    db->run("UPDATE users SET name = 'Ab' WHERE id = ?1", shop.id("cashier"));
  }
  shop.add_user("aa", "Manager", "1111", "aa");
  std::string off = shop.add_user("off", "Manager", "1111", "Off");
  {
    auto db = shop.state.lock_db();
    db->run("UPDATE users SET active = 0 WHERE id = ?1", off);
  }
  Json list = shop.ok("list_login_users");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].dump(), Json({{"id", shop.id("owner")}, {"name", "Z"}, {"roleName", "Owner"}}).dump());
  EXPECT_EQ(list[1]["name"], "Ab");
  EXPECT_EQ(list[2]["name"], "aa");
}

// confirm_pin and approvals share sign-in's wrong-PIN tally and lock-out.
TEST_F(Login, ConfirmPinCountsInTheSameTally) {
  shop.sign_in("cashier");
  EXPECT_EQ(shop.ok("confirm_pin", {{"pin", "2222"}}), true);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(shop.ok("confirm_pin", {{"pin", "0000"}}), false);
  EXPECT_EQ(message_of(login("cashier", "9999")), "Wrong PIN. Wait one minute before trying again.");
  Reply r = shop.call("confirm_pin", {{"pin", "2222"}});
  EXPECT_EQ(code_of(r), "invalid");
  EXPECT_EQ(message_of(r), "Too many wrong PINs. Try again in 60 seconds.");
  clock.advance(milliseconds(60'000));
  EXPECT_EQ(shop.ok("confirm_pin", {{"pin", "2222"}}), true);
  EXPECT_EQ(shop.state.with_login_failures([](auto& t) { return t.size(); }), 0u);
}

TEST_F(Login, ConfirmPinOfAUserRowThatIsGoneIsADatabaseError) {
  Session ghost;
  ghost.user_id = "gone";
  ghost.name = "Gone";
  set_session(shop.state, ghost);
  Reply r = shop.call("confirm_pin", {{"pin", "1234"}});
  EXPECT_EQ(code_of(r), "db");
  EXPECT_EQ(message_of(r), "Database error: Query returned no rows");
}

}  // namespace
}  // namespace tillane::testing
