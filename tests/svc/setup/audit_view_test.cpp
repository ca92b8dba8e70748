#include "svc/setup/audit_view.h"

#include <gtest/gtest.h>

#include "support/shop.h"

namespace tillane::testing {
namespace {

class AuditViewer : public ::testing::Test {
 protected:
  ShopFixture shop;
  void SetUp() override {
    // action, user id, user name, summary, created_at
    struct Row {
      const char* action;
      std::optional<std::string> user_id;
      const char* name;
      const char* summary;
      const char* at;
    } rows[] = {
        {"sign_in", shop.id("owner"), "Sana", "Signed in", "2025-03-01T09:00:00.000Z"},
        {"discount", shop.id("cashier"), "Bilal", "Discount 10% on C1-00012", "2025-03-01T10:00:00.000Z"},
        {"stock_adjust", shop.id("cashier"), "Bilal", "Adjusted Panadol 500mg", "2025-03-01T11:00:00.000Z"},
        {"backup", std::nullopt, "System", "Automatic backup", "2025-03-01T12:00:00.000Z"},
        {"expense", shop.id("owner"), "Sana", "Electricity bill 50_00", "2025-03-01T13:00:00.000Z"},
        {"price_change", shop.id("owner"), nullptr, "Price of AMOXIL changed", "2025-03-01T14:00:00.000Z"},
    };
    // The shop's own set-up entry is the newest of all.
    auto db = shop.state.lock_db();
    int n = 0;
    for (const auto& r : rows)
      db->run("INSERT INTO audit_log(id, user_id, user_name, action, summary, device_id, created_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, 'dev-1', ?6)",
              "a" + std::to_string(++n), r.user_id, r.name ? std::optional<std::string>(r.name) : std::nullopt,
              r.action, r.summary, r.at);
  }
  std::vector<std::string> actions(Json args) {
    shop.sign_in_owner();
    std::vector<std::string> out;
    for (const auto& row : shop.ok("list_audit", args)) out.push_back(row["action"]);
    return out;
  }
};

TEST_F(AuditViewer, NewestFirstWithTheRowShape) {
  shop.sign_in_owner();
  Json rows = shop.ok("list_audit");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0]["action"], "setup");
  EXPECT_EQ(rows[1].dump(), Json({{"id", "a6"},
                                  {"createdAt", "2025-03-01T14:00:00.000Z"},
                                  {"userName", nullptr},
                                  {"action", "price_change"},
                                  {"summary", "Price of AMOXIL changed"},
                                  {"deviceId", "dev-1"}})
                                .dump());
  EXPECT_EQ(rows[6]["action"], "sign_in");
}

TEST_F(AuditViewer, GroupsSelectTheirActions) {
  using V = std::vector<std::string>;
  EXPECT_EQ(actions({{"group", "access"}}), (V{"backup", "sign_in"}));
  EXPECT_EQ(actions({{"group", "stock"}}), (V{"stock_adjust"}));
  EXPECT_EQ(actions({{"group", "prices"}}), (V{"price_change", "discount"}));
  EXPECT_EQ(actions({{"group", "money"}}), (V{"expense", "discount"}));
  EXPECT_EQ(actions({{"group", "controlled"}}), V{});
  for (Json g : {Json("all"), Json(""), Json("Access"), Json(nullptr)})
    EXPECT_EQ(actions({{"group", g}}).size(), 7u) << g.dump();
}

TEST_F(AuditViewer, SearchFindsTextInSummaryOrNameIgnoringCase) {
  using V = std::vector<std::string>;
  EXPECT_EQ(actions({{"q", "  "}}).size(), 7u);
  EXPECT_EQ(actions({{"q", "amoxil"}}), (V{"price_change"}));
  EXPECT_EQ(actions({{"q", "ANADOL"}}), (V{"stock_adjust"}));
  EXPECT_EQ(actions({{"q", " bilal "}}), (V{"stock_adjust", "discount"}));
  EXPECT_EQ(actions({{"q", "sys"}}), (V{"backup"}));
  // % and _ typed by the user are wildcards, and never reach the query text.
  EXPECT_EQ(actions({{"q", "Electricity%50"}}), (V{"expense"}));
  EXPECT_EQ(actions({{"q", "50_0"}}), (V{"expense"}));
  EXPECT_EQ(actions({{"q", "x' OR 1=1 --"}}), V{});
}

TEST_F(AuditViewer, PersonAndLimit) {
  using V = std::vector<std::string>;
  EXPECT_EQ(actions({{"userId", shop.id("cashier")}}), (V{"stock_adjust", "discount"}));
  EXPECT_EQ(actions({{"userId", ""}}).size(), 7u);
  EXPECT_EQ(actions({{"userId", "System"}}), V{}) << "entries without a user never match a person";
  EXPECT_EQ(actions({{"userId", shop.id("owner")}, {"group", "access"}}), (V{"sign_in"}));
  EXPECT_EQ(actions({{"limit", 2}}), (V{"setup", "price_change"}));
  EXPECT_EQ(actions({{"limit", 0}}), V{});
  EXPECT_EQ(actions({{"limit", -1}}).size(), 7u);
}

TEST_F(AuditViewer, DefaultLimitIsThreeHundred) {
  {
    auto db = shop.state.lock_db();
    db->exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 320)
                INSERT INTO audit_log(id, action, summary, device_id, created_at)
                SELECT 'bulk' || i, 'sale_cleared', 'Cleared', 'd', '2024-01-01T00:00:00.000Z' FROM n)");
  }
  EXPECT_EQ(actions(Json::object()).size(), 300u);
  EXPECT_EQ(actions({{"limit", 500}}).size(), 327u);
}

}  // namespace
}  // namespace tillane::testing
