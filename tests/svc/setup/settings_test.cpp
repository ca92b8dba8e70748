#include <gtest/gtest.h>

#include "support/shop.h"
#include "svc/setup/settings_change.h"

namespace tillane::testing {
namespace {

class UpdateSettings : public ::testing::Test {
 protected:
  ShopFixture shop;
  void SetUp() override { shop.sign_in_owner(); }
  Reply update(Json values) { return shop.call("update_settings", {{"values", std::move(values)}}); }
  std::string setting(const char* key) {
    auto db = shop.state.lock_db();
    return db->opt_text("SELECT value FROM settings WHERE key = ?1", key).value_or("<none>");
  }
  std::vector<std::string> audit() {
    auto db = shop.state.lock_db();
    std::vector<std::string> out;
    auto st = db->prepare("SELECT entity, entity_id, summary, details FROM audit_log WHERE action = 'setting' ORDER BY rowid");
    while (st.step()) out.push_back(st.text(0) + "|" + st.text(1) + "|" + st.text(2) + "|" + st.text(3));
    return out;
  }
};

TEST_F(UpdateSettings, StoresChangedValuesWithOneEntryEach) {
  Reply r = update({{"receipt.footer", "Thanks!"}, {"pos.cashier_discount_limit", "ten"}, {"receipt.width", "80"}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(setting("receipt.footer"), "Thanks!");
  EXPECT_EQ(setting("pos.cashier_discount_limit"), "ten") << "values are stored unchecked";
  std::string old_footer = "Medicines once sold are returnable within 7 days with receipt, except fridge items.";
  EXPECT_EQ(audit(), (std::vector<std::string>{
                         R"(settings|pos.cashier_discount_limit|Changed pos.cashier_discount_limit|{"from":"5","to":"ten"})",
                         R"(settings|receipt.footer|Changed receipt.footer|{"from":")" + old_footer +
                             R"(","to":"Thanks!"})"}));
}

TEST_F(UpdateSettings, UnchangedAndEmptyValuesWriteNothing) {
  {
    auto db = shop.state.lock_db();
    db->run("DELETE FROM settings WHERE key = 'backup.dir'");
  }
  ASSERT_TRUE(update(Json::object()).ok);
  ASSERT_TRUE(update({{"receipt.width", "80"}, {"backup.dir", ""}}).ok);
  EXPECT_EQ(setting("backup.dir"), "<none>");
  EXPECT_TRUE(audit().empty());
  ASSERT_TRUE(update({{"backup.dir", "/srv/backups"}}).ok);
  EXPECT_EQ(audit(), std::vector<std::string>{
                         R"(settings|backup.dir|Changed backup.dir|{"from":"","to":"/srv/backups"})"});
}

TEST_F(UpdateSettings, AKeyOutsideTheListRollsBackTheWholeCall) {
  for (const char* key : {"security.pin_length", "business.vertical", "branch.id", "initialized", "seq.invoice",
                          "cloud.device_token", "Receipt.footer"}) {
    Reply r = update({{"receipt.footer", "Changed"}, {"business.name", "Changed"}, {key, "9"}});
    EXPECT_EQ(code_of(r), "invalid") << key;
    EXPECT_EQ(message_of(r), std::string("Unknown setting ") + key + ".");
  }
  EXPECT_EQ(setting("business.name"), "Shifa Pharmacy");
  EXPECT_EQ(setting("security.pin_length"), "4");
  EXPECT_TRUE(audit().empty());
}

TEST_F(UpdateSettings, ABranchNameChangeRenamesTheBranchRowTrimmed) {
  ASSERT_TRUE(update({{"branch.name", "  DHA Phase 5 "}}).ok);
  EXPECT_EQ(setting("branch.name"), "  DHA Phase 5 ");
  auto db = shop.state.lock_db();
  EXPECT_EQ(*db->opt_text("SELECT name FROM branches WHERE id = ?1", shop.branch_id), "DHA Phase 5");
  EXPECT_EQ(*db->opt_text("SELECT details FROM audit_log WHERE entity_id = 'branch.name'"),
            R"({"from":"Gulberg","to":"  DHA Phase 5 "})");
}

// Each key the settings screen may change: stored as sent with its own audit
// entry, and queued for the other computers exactly when it is shared.
TEST_F(UpdateSettings, EveryChangeableKeyIsStoredAuditedAndSharedAsItShouldBe) {
  struct Case {
    const char* key;
    bool shared;
  } cases[] = {
      {"business.name", true},       {"business.address", false},  {"business.phone", false},
      {"business.license_no", true}, {"business.ntn", true},        {"branch.name", false},
      {"device.name", false},        {"invoice.prefix", false},     {"pos.round_total", true},
      {"pos.cashier_discount_limit", true}, {"pos.auto_print", false}, {"receipt.footer", true},
      {"receipt.show_batch", true},  {"receipt.width", false},      {"printer.receipt", false},
      {"security.lock_minutes", true}, {"backup.dir", false},
  };
  auto queued = [&](const char* key) {
    auto db = shop.state.lock_db();
    return db->one_i64("SELECT COUNT(*) FROM sync_changes WHERE tbl = 'settings' AND row_key = ?1", key);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    size_t entries = audit().size();
    int64_t before = queued(c.key);
    std::string value = std::string(" new ") + c.key;
    Reply r = update({{c.key, value}});
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(setting(c.key), value);
    auto after = audit();
    ASSERT_EQ(after.size(), entries + 1);
    EXPECT_EQ(after.back().substr(0, after.back().find('|', 9)), std::string("settings|") + c.key);
    EXPECT_EQ(queued(c.key) - before, c.shared ? 1 : 0);
  }
}

TEST(GetSettings, EverythingButSequencesAndTheDeviceToken) {
  ShopFixture shop;
  {
    auto db = shop.state.lock_db();
    db->exec("INSERT INTO settings(key, value) VALUES ('seq.invoice', '12'), ('SEQ.return', '3'), "
             "('sequence.x', 'kept'), ('cloud.device_token', 'secret'), ('cloud.email', 'a@b.c'), "
             "('device.id', 'device-test')");
  }
  Json s = shop.ok("get_settings");  // no session needed
  EXPECT_FALSE(s.contains("seq.invoice"));
  EXPECT_FALSE(s.contains("SEQ.return"));
  EXPECT_FALSE(s.contains("cloud.device_token"));
  EXPECT_EQ(s["sequence.x"], "kept");
  EXPECT_EQ(s["cloud.email"], "a@b.c");
  EXPECT_EQ(s["security.pin_length"], "4");
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_LT(std::find(keys.begin(), keys.end(), "backup.dir"), std::find(keys.begin(), keys.end(), "branch.name"));
  EXPECT_EQ(keys.size(), 21u + 3u);
}

TEST(GetSettings, AValueThatIsNotTextIsADatabaseError) {
  ShopFixture shop;
  {
    auto db = shop.state.lock_db();
    db->exec("INSERT INTO settings(key, value) VALUES ('pos.weird', X'05')");
  }
  EXPECT_EQ(code_of(shop.call("get_settings")), "db");
}

}  // namespace
}  // namespace tillane::testing
