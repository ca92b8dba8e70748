// Every command of staff and access against a signed-in Owner, Manager,
// Cashier and nobody: the answer code each gets.
#include <gtest/gtest.h>

#include "support/shop.h"

namespace tillane::testing {
namespace {

struct AccessCase {
  const char* command;
  // Arguments; "{cashier}" and "{cashierRole}" are replaced with real ids.
  const char* args;
  const char* owner;
  const char* manager;
  const char* cashier;
  const char* nobody;
};

const AccessCase kCases[] = {
    {"setup_status", "{}", "ok", "ok", "ok", "ok"},
    {"setup_initialize",
     R"({"input":{"vertical":"general","businessName":"B","branchName":"C","ownerName":"D","pin":"1234"}})",
     "invalid", "invalid", "invalid", "invalid"},
    {"list_login_users", "{}", "ok", "ok", "ok", "ok"},
    {"login", R"({"userId":"{cashier}","pin":"2222"})", "ok", "ok", "ok", "ok"},
    {"logout", "{}", "ok", "ok", "ok", "ok"},
    {"current_session", "{}", "ok", "ok", "ok", "ok"},
    {"confirm_pin", R"({"pin":"0000"})", "ok", "ok", "ok", "no_session"},
    {"get_settings", "{}", "ok", "ok", "ok", "ok"},
    {"update_settings", R"({"values":{"receipt.footer":"Thanks"}})", "ok", "approval_required", "forbidden",
     "no_session"},
    {"list_users", "{}", "ok", "forbidden", "forbidden", "no_session"},
    {"save_user", R"({"input":{"id":"{cashier}","name":"Bilal K","roleId":"{cashierRole}","active":true}})", "ok",
     "forbidden", "forbidden", "no_session"},
    {"list_roles", "{}", "ok", "ok", "ok", "no_session"},
    {"save_role", R"({"name":"Night shift","permissions":{"sell":"allow"}})", "ok", "forbidden", "forbidden",
     "no_session"},
    {"list_audit", "{}", "ok", "ok", "forbidden", "no_session"},
    {"approvers", R"({"permission":"refund"})", "ok", "ok", "ok", "no_session"},
};

std::string replace_all(std::string s, const std::string& key, const std::string& value) {
  for (size_t p; (p = s.find(key)) != std::string::npos;) s.replace(p, key.size(), value);
  return s;
}

TEST(SetupCommandAccess, EveryCommandAnswersEachKindOfUser) {
  const std::pair<const char*, const char* AccessCase::*> who[] = {
      {"owner", &AccessCase::owner},
      {"manager", &AccessCase::manager},
      {"cashier", &AccessCase::cashier},
      {nullptr, &AccessCase::nobody},
  };
  for (const auto& c : kCases) {
    for (const auto& [handle, expected] : who) {
      ShopFixture shop;
      shop.add_user("manager", "Manager", "3333", "Maria");
      std::string args = replace_all(c.args, "{cashierRole}", shop.role_id("Cashier"));
      args = replace_all(args, "{cashier}", shop.id("cashier"));
      if (handle) shop.sign_in(handle);
      Reply r = shop.call(c.command, Json::parse(args));
      EXPECT_EQ(code_of(r), c.*expected)
          << c.command << " as " << (handle ? handle : "nobody") << ": " << r.value.dump();
    }
  }
}

TEST(SetupCommandAccess, RefusedCommandsChangeNothing) {
  ShopFixture shop;
  shop.sign_in("cashier");
  auto audit_rows = [&] {
    auto db = shop.state.lock_db();
    return db->one_i64("SELECT COUNT(*) FROM audit_log");
  };
  int64_t before = audit_rows();
  EXPECT_EQ(code_of(shop.call("update_settings", {{"values", {{"receipt.footer", "x"}}}})), "forbidden");
  EXPECT_EQ(code_of(shop.call("save_role", {{"name", "X"}, {"permissions", Json::object()}})), "forbidden");
  EXPECT_EQ(audit_rows(), before);
  auto db = shop.state.lock_db();
  EXPECT_EQ(db->one_i64("SELECT COUNT(*) FROM roles"), 7);
}

TEST(SetupCommandAccess, BadArgumentsAreRefusedByTheTable) {
  ShopFixture shop;
  shop.sign_in_owner();
  struct Bad {
    const char* command;
    const char* args;
  } cases[] = {
      {"login", R"({"userId":"x"})"},
      {"login", R"({"userId":5,"pin":"1234"})"},
      {"confirm_pin", "{}"},
      {"update_settings", R"({"values":{"receipt.footer":5}})"},
      {"save_user", R"({"input":{"name":"A","roleId":"r"}})"},
      {"save_role", R"({"name":"A","permissions":{"sell":true}})"},
      {"list_audit", R"({"limit":1.5})"},
      {"approvers", "{}"},
      {"setup_initialize", R"({"input":{"vertical":"general"}})"},
  };
  for (const auto& b : cases) {
    Reply r = shop.call(b.command, Json::parse(b.args));
    EXPECT_EQ(code_of(r), "refused") << b.command << " " << b.args << ": " << r.value.dump();
  }
  EXPECT_EQ(message_of(shop.call("confirm_pin", Json::object())),
            "invalid args `pin` for command `confirm_pin`: command confirm_pin missing required key pin");
}

}  // namespace
}  // namespace tillane::testing
