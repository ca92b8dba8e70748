// Finding and joining a shop against a hand-made service, to see exactly what
// is sent and to answer what the stand-in never does: replies of odd shapes,
// and a registration without a prefix.
#include <gtest/gtest.h>

#include "support/shop.h"
#include "sync/fake_cloud.h"
#include "sync/join.h"
#include "sync/till.h"
#include "sync/worker.h"

namespace tillane::sync {
namespace {

using testing::FakeCloud;
using testing::FakeReply;
using testing::FakeRequest;
using testing::message_of;
using testing::Till;

TEST(FoundShops, RepliesOfOddShapesGiveTheDefaults) {
  Json businesses = Json::array({Json{{"id", "b1"}, {"name", "Shifa"}, {"vertical", nullptr}},
                                 Json{{"id", "b2"}, {"name", 7}, {"vertical", "grocery"}}, Json("not an object")});
  Json branches = Json::array({Json{{"id", "g"}, {"name", "Gulberg"}, {"business_id", "b1"}},
                               Json{{"id", "x"}, {"name", "Stray"}, {"business_id", "nobody"}},
                               Json{{"id", 5}, {"name", "DHA"}, {"business_id", "b1"}}});
  // Revoked computers are filtered by the query; another business's do not count.
  Json devices = Json::array({Json{{"business_id", "b1"}}, Json{{"business_id", "b2"}}, Json{{"business_id", "b1"}}, Json(3)});
  Json shops = build_found_shops(businesses, branches, devices);
  ASSERT_EQ(shops.size(), 3u);
  EXPECT_EQ(shops[0].dump(),
            R"({"id":"b1","name":"Shifa","vertical":"pharmacy","branches":[{"id":"g","name":"Gulberg"},{"id":"","name":"DHA"}],"computers":2})");
  EXPECT_EQ(shops[1].dump(), R"({"id":"b2","name":"","vertical":"grocery","branches":[],"computers":1})");
  EXPECT_EQ(shops[2].dump(), R"({"id":"","name":"","vertical":"pharmacy","branches":[],"computers":0})");
  EXPECT_EQ(build_found_shops(Json::object(), branches, devices), Json::array());
  EXPECT_EQ(build_found_shops(businesses, Json("x"), Json(nullptr))[0]["branches"], Json::array());
}

class JoinRequests : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_sync_worker("/nonexistent/tillane.db", std::make_shared<SyncWake>()); }
  void SetUp() override {
    forget_join_sign_in();
    cloud.set_handler([this](const FakeRequest& r) { return answer(r); });
    cloud.use();
  }
  void TearDown() override { forget_join_sign_in(); }

  FakeReply answer(const FakeRequest& r) {
    if (r.target.starts_with("/auth/v1/token")) return {200, R"({"access_token":"at-owner"})"};
    if (r.target.starts_with("/rest/v1/businesses")) return {200, R"([{"id":"b1","name":"Shifa","vertical":"pharmacy"}])"};
    if (r.target.starts_with("/rest/v1/branches")) return {200, R"([{"id":"g","name":"Gulberg","business_id":"b1"}])"};
    if (r.target.starts_with("/rest/v1/devices")) return {200, R"([{"business_id":"b1"},{"business_id":"b1"}])"};
    if (r.target.ends_with("register-device")) return {200, registration};
    if (r.target.ends_with("sync-pull")) return {200, R"({"changes":[],"x":"1","r":0,"more":false})"};
    return {200, "{}"};
  }
  std::vector<FakeRequest> sent(std::string_view path) {
    std::vector<FakeRequest> out;
    for (auto& r : cloud.requests())
      if (r.target.find(path) != std::string::npos) out.push_back(r);
    return out;
  }

  FakeCloud cloud;
  std::string registration = R"({"deviceToken":"dt-secret-123","businessName":"Shifa","id":"row-9"})";
  Till b{false};
};

TEST_F(JoinRequests, WithoutAPrefixTheJoinerTakesTheNumberAfterTheShopsComputers) {
  Json found = b.ok("join_find_shops", {{"email", " Sana@Shifa.PK "}, {"password", "correct horse"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["computers"], 2);
  auto signin = sent("/auth/v1/token");
  ASSERT_EQ(signin.size(), 1u);
  EXPECT_EQ(parse_strict(signin[0].body)["email"], "sana@shifa.pk");
  ASSERT_EQ(sent("/rest/v1/").size(), 3u);
  EXPECT_EQ(sent("/rest/v1/")[2].target, "/rest/v1/devices?select=business_id&revoked=eq.false");

  Reply r = b.call("join_shop", {{"input", {{"businessId", "b1"}, {"branchId", "g"}, {"branchName", " Gulberg "},
                                            {"deviceName", " Counter 3 "}, {"extra", 1}}}});
  // The service sent no staff: half joined, with the prefix after the two computers.
  EXPECT_EQ(message_of(r),
            "No staff came down from the cloud yet. Make sure the first computer is connected and has synced, then try "
            "again.");
  EXPECT_EQ(b.setting("invoice.prefix"), "C3-");
  EXPECT_EQ(b.setting("business.vertical"), "pharmacy");
  EXPECT_EQ(b.setting("cloud.email"), "sana@shifa.pk");
  EXPECT_EQ(b.count("SELECT COUNT(*) FROM branches"), 0);
  EXPECT_TRUE(has_join_sign_in());
  // Registration: the owner's access token and exactly the six members.
  auto reg = sent("register-device");
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(reg[0].header("Authorization"), "Bearer at-owner");
  EXPECT_EQ(parse_strict(reg[0].body).dump(),
            Json({{"deviceId", b.state->device_id}, {"deviceName", "Counter 3"}, {"branchId", "g"},
                  {"branchName", "Gulberg"}, {"businessId", "b1"}, {"appVersion", "0.6.0"}})
                .dump());
  // The pass used the device token; the token is in no answer, log or error.
  auto pulls = sent("sync-pull");
  ASSERT_FALSE(pulls.empty());
  EXPECT_EQ(pulls[0].header("x-device-token"), "dt-secret-123");
  EXPECT_FALSE(r.value.dump().contains("dt-secret-123"));
  EXPECT_EQ(b.count("SELECT COUNT(*) FROM error_log WHERE message LIKE '%dt-secret%' OR detail LIKE '%dt-secret%'"), 0);
  EXPECT_FALSE(b.ok("get_settings").dump().contains("dt-secret-123"));
  EXPECT_EQ(b.ok("setup_status")["joining"], true);
}

TEST_F(JoinRequests, ARegistrationPrefixIsTakenAsGivenAndAFailedRegistrationWritesNothing) {
  b.ok("join_find_shops", {{"email", "sana@shifa.pk"}, {"password", "correct horse"}});
  registration = R"({"deviceToken":"dt-1","prefix":"","vertical":"grocery"})";
  b.call("join_shop", {{"input", {{"businessId", "b1"}, {"branchName", "DHA"}, {"deviceName", "Counter 3"}}}});
  EXPECT_EQ(b.setting("invoice.prefix"), "");
  EXPECT_EQ(b.setting("business.vertical"), "grocery");
  EXPECT_EQ(b.setting("business.name"), "");
  // A new branch: one id in the registration, branch.id and the row.
  auto reg = sent("register-device");
  ASSERT_EQ(reg.size(), 1u);
  std::string branch_id = parse_strict(reg[0].body)["branchId"];
  EXPECT_EQ(b.setting("branch.id"), branch_id);
  EXPECT_EQ(b.text("SELECT name FROM branches WHERE id = ?1", branch_id), "DHA");

  Till c(false);
  registration = R"({"deviceToken":5})";
  Reply r = c.call("join_shop", {{"input", {{"businessId", "b1"}, {"branchName", "DHA"}, {"deviceName", "Counter 4"}}}});
  EXPECT_TRUE(message_of(r).starts_with("Failed to read JSON: ")) << message_of(r);
  EXPECT_EQ(c.count("SELECT COUNT(*) FROM settings WHERE key LIKE 'cloud.%' OR key = 'branch.id'"), 0);
  EXPECT_EQ(c.count("SELECT COUNT(*) FROM branches"), 0);
}

}  // namespace
}  // namespace tillane::sync
