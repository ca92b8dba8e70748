#include "svc/setup/setup_init.h"

#include <gtest/gtest.h>

#include "wiring.h"
#include "support/fixture.h"
#include "support/shop.h"
#include "svc/setup/permissions.h"
#include "svc/setup/pins.h"
#include "svc/setup/sessions.h"

namespace tillane::testing {
namespace {

// A computer that has not been set up, with the full command table.
class NewComputer : public ::testing::Test {
 protected:
  std::shared_ptr<AppState> state = fresh_state();
  StateRegistry registry;
  CommandTable table{registry};
  void SetUp() override {
    registry.set(state);
    register_all_commands(table);
  }
  Json input(std::initializer_list<std::pair<const std::string, Json>> changes = {}) {
    Json in = {{"vertical", "pharmacy"},  {"businessName", "  Shifa Pharmacy "}, {"branchName", " gulberg "},
               {"ownerName", " Sana  "}, {"pin", "12345"}};
    for (const auto& [k, v] : changes) in[k] = v;
    return Json{{"input", in}};
  }
  int64_t count(const char* sql) {
    auto db = state->lock_db();
    return db->one_i64(sql);
  }
  std::map<std::string, std::string> settings() {
    auto db = state->lock_db();
    std::map<std::string, std::string> out;
    auto st = db->prepare("SELECT key, value FROM settings WHERE key <> 'device.id'");
    while (st.step()) out[st.text(0)] = st.text(1);
    return out;
  }
};

TEST_F(NewComputer, ReportsThatItIsNotSetUp) {
  Reply r = table.call("setup_status", Json::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.dump(), Json({{"initialized", false},
                                  {"businessName", nullptr},
                                  {"branchName", nullptr},
                                  {"vertical", nullptr},
                                  {"deviceId", "device-test"},
                                  {"pinLength", 4},
                                  {"joining", false}})
                                .dump());
}

TEST_F(NewComputer, SetupWritesTheShopAndSignsTheOwnerIn) {
  Reply r = table.call("setup_initialize", input({{"address", "12 Main Boulevard"}, {"licenseNo", "DSL-42"}}));
  ASSERT_TRUE(r.ok) << r.value.dump();
  Json session = r.value;
  EXPECT_EQ(session["name"], "Sana");
  EXPECT_EQ(session["roleName"], "Owner");
  EXPECT_TRUE(session["shiftId"].is_null());
  EXPECT_EQ(session["perms"].size(), 18u);
  EXPECT_EQ(session_json(*state->session_copy()), session);
  EXPECT_EQ(table.call("current_session", Json::object()).value, session);

  auto s = settings();
  std::string branch_id = s["branch.id"];
  std::map<std::string, std::string> expected = {
      {"business.name", "Shifa Pharmacy"},
      {"business.vertical", "pharmacy"},
      {"business.address", "12 Main Boulevard"},
      {"business.phone", ""},
      {"business.license_no", "DSL-42"},
      {"business.ntn", ""},
      {"branch.id", branch_id},
      {"branch.name", "gulberg"},
      {"device.name", "Counter 1"},
      {"invoice.prefix", "G1-"},
      {"pos.round_total", "1"},
      {"pos.cashier_discount_limit", "5"},
      {"pos.auto_print", "0"},
      {"receipt.footer", "Medicines once sold are returnable within 7 days with receipt, except fridge items."},
      {"receipt.show_batch", "1"},
      {"receipt.width", "80"},
      {"printer.receipt", ""},
      {"security.lock_minutes", "5"},
      {"security.pin_length", "5"},
      {"backup.dir", ""},
      {"initialized", "1"},
  };
  EXPECT_EQ(s, expected);

  auto db = state->lock_db();
  auto br = db->prepare("SELECT name, address, phone, created_at = updated_at FROM branches WHERE id = ?1");
  br.bind(1, branch_id);
  ASSERT_TRUE(br.step());
  EXPECT_EQ(br.text(0), "gulberg");
  EXPECT_EQ(br.text(1), "12 Main Boulevard");
  EXPECT_TRUE(br.is_null(2));
  EXPECT_EQ(br.i64(3), 1);

  std::vector<std::string> names;
  auto roles = db->prepare("SELECT name, is_system, permissions FROM roles ORDER BY rowid");
  while (roles.step()) {
    names.push_back(roles.text(0));
    EXPECT_EQ(roles.i64(1), 1);
    // Each role names every key (the levels are checked key by key in system_roles_test).
    auto perms = parse_permission_map(roles.text(2), roles.text(0));
    ASSERT_TRUE(perms) << perms.error();
    for (const auto& p : kPermissions) EXPECT_TRUE(perms->names(p.perm)) << roles.text(0) << " " << p.key;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Owner", "Manager", "Pharmacist", "Cashier", "Inventory Manager",
                                             "Accountant", "Warehouse"}));

  auto owner = db->prepare("SELECT u.name, r.name, u.active, u.pin_hash FROM users u JOIN roles r ON r.id = u.role_id");
  ASSERT_TRUE(owner.step());
  EXPECT_EQ(owner.text(0), "Sana");
  EXPECT_EQ(owner.text(1), "Owner");
  EXPECT_EQ(owner.i64(2), 1);
  EXPECT_TRUE(verify_pin(owner.text(3), "12345"));
  EXPECT_FALSE(owner.step());

  auto audit = db->prepare("SELECT user_id, user_name, action, entity, entity_id, summary, details FROM audit_log");
  ASSERT_TRUE(audit.step());
  EXPECT_EQ(audit.text(0), session["userId"]);
  EXPECT_EQ(audit.text(1), "Sana");
  EXPECT_EQ(audit.text(2), "setup");
  EXPECT_EQ(audit.text(3), "business");
  EXPECT_EQ(audit.text(4), branch_id);
  EXPECT_EQ(audit.text(5), "Set up Shifa Pharmacy \u00b7 gulberg");
  EXPECT_TRUE(audit.is_null(6));
  EXPECT_FALSE(audit.step());
}

TEST_F(NewComputer, StatusAfterSetupShowsTheShop) {
  ASSERT_TRUE(table.call("setup_initialize", input({{"vertical", "general"}, {"pin", "123456"}})).ok);
  Json st = table.call("setup_status", Json::object()).value;
  EXPECT_EQ(st["initialized"], true);
  EXPECT_EQ(st["businessName"], "Shifa Pharmacy");
  EXPECT_EQ(st["branchName"], "gulberg");
  EXPECT_EQ(st["vertical"], "general");
  EXPECT_EQ(st["pinLength"], 6);
  EXPECT_EQ(settings()["receipt.footer"], "Thank you for shopping with us. Exchange within 7 days with this receipt.");
}

TEST_F(NewComputer, ASecondSetupIsRefusedAndChangesNothing) {
  ASSERT_TRUE(table.call("setup_initialize", input()).ok);
  auto before = settings();
  set_session(*state, std::nullopt);
  Reply r = table.call("setup_initialize", input({{"businessName", "Other"}}));
  EXPECT_EQ(code_of(r), "invalid");
  EXPECT_EQ(message_of(r), "This computer is already set up.");
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 1);
  EXPECT_FALSE(state->session_copy());
}

TEST_F(NewComputer, RefusalsWriteNothing) {
  struct Case {
    const char* rule;
    Json input;
    const char* message;
  } cases[] = {
      {"shop name of spaces", input({{"businessName", "   "}}), "Shop name, branch name and your name are needed."},
      {"empty branch name", input({{"branchName", ""}}), "Shop name, branch name and your name are needed."},
      {"owner name of spaces", input({{"ownerName", " \t"}}), "Shop name, branch name and your name are needed."},
      {"three-digit PIN", input({{"pin", "123"}}), "PIN must be 4 to 6 digits."},
      {"PIN with a letter", input({{"pin", "12a4"}}), "PIN must be 4 to 6 digits."},
      {"PIN with a space", input({{"pin", " 1234"}}), "PIN must be 4 to 6 digits."},
  };
  for (const auto& c : cases) {
    Reply r = table.call("setup_initialize", c.input);
    EXPECT_EQ(message_of(r), c.message) << c.rule;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM roles") + count("SELECT COUNT(*) FROM branches"), 0);
  EXPECT_FALSE(state->session_copy());
}

TEST_F(NewComputer, AFailureInsideTheTransactionLeavesNothing) {
  // A role that arrived from elsewhere while the computer was not set up.
  {
    auto db = state->lock_db();
    db->exec("INSERT INTO roles(id, name, created_at, updated_at) VALUES ('r0', 'Cashier', 'x', 'x')");
  }
  Reply r = table.call("setup_initialize", input());
  EXPECT_EQ(code_of(r), "db");
  EXPECT_EQ(message_of(r), "Database error: UNIQUE constraint failed: roles.name");
  EXPECT_EQ(count("SELECT COUNT(*) FROM roles"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users") + count("SELECT COUNT(*) FROM branches") +
                count("SELECT COUNT(*) FROM audit_log"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings"), 0);
  EXPECT_FALSE(state->session_copy());
  EXPECT_EQ(table.call("setup_status", Json::object()).value["initialized"], false);
}

TEST(InvoicePrefix, FirstAsciiLetterOfTheBranchName) {
  EXPECT_EQ(invoice_prefix_for("gulberg"), "G1-");
  EXPECT_EQ(invoice_prefix_for("5th Avenue"), "T1-");
  EXPECT_EQ(invoice_prefix_for("123"), "C1-");
  EXPECT_EQ(invoice_prefix_for("\u00c9 north"), "N1-");
  EXPECT_EQ(invoice_prefix_for("\u00d6stermalm"), "S1-");
  EXPECT_EQ(invoice_prefix_for(""), "C1-");
}

TEST(SetupStatus, PinLengthReadsAnUnsignedNumberOrFour) {
  ShopFixture shop;
  struct Case {
    const char* stored;
    int expected;
  } cases[] = {{"6", 6}, {"+6", 6}, {"-6", 4}, {"six", 4}, {"", 4}, {"99999999999", 4}, {" 6", 4}};
  for (const auto& c : cases) {
    {
      auto db = shop.state.lock_db();
      db->run("UPDATE settings SET value = ?1 WHERE key = 'security.pin_length'", c.stored);
    }
    EXPECT_EQ(shop.ok("setup_status")["pinLength"], c.expected) << c.stored;
  }
}

TEST(SetupFooter, OnlyTheExactBusinessTypePharmacyGetsTheMedicinesFooter) {
  const char* medicines = "Medicines once sold are returnable within 7 days with receipt, except fridge items.";
  const char* general = "Thank you for shopping with us. Exchange within 7 days with this receipt.";
  for (auto [vertical, footer] : {std::pair{"pharmacy", medicines}, std::pair{"Pharmacy", general},
                                  std::pair{" pharmacy", general}, std::pair{"grocery", general}}) {
    ShopFixture shop(vertical);
    auto db = shop.state.lock_db();
    EXPECT_EQ(*db->opt_text("SELECT value FROM settings WHERE key = 'receipt.footer'"), footer) << vertical;
    EXPECT_EQ(*db->opt_text("SELECT value FROM settings WHERE key = 'business.vertical'"), vertical);
  }
}

TEST(SetupStatus, AnEmptyBusinessTypeIsTextNotNull) {
  ShopFixture shop("");
  EXPECT_EQ(shop.ok("setup_status")["vertical"], "");
}

}  // namespace
}  // namespace tillane::testing
