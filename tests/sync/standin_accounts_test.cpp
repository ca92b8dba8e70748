// The cloud stand-in's accounts and registration as the program sees them
// through its client: sign-up with and without confirmation, sign-in, the
// REST reads limited to the account's own shops, and device registration.
#include <gtest/gtest.h>

#include "db/clock.h"
#include "standin/cloud_standin.h"
#include "standin/private_postgres.h"
#include "sync/client.h"
#include "sync/cloud_config.h"

namespace tillane::sync {
namespace {

using standin::CloudStandin;
using testing::PrivatePostgres;

std::string invalid_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const AppError& e) {
    return e.payload();
  }
  return "(no error)";
}

TEST(CloudStandinAccounts, SignUpSignInAndTheReadsOfOneAccount) {
  if (!PrivatePostgres::missing_tools().empty()) GTEST_SKIP() << PrivatePostgres::missing_tools();
  PrivatePostgres cluster;
  CloudStandin cloud(cluster.conninfo(), standin::StandinOptions{.require_confirmation = true});
  cloud.start();
  set_cloud_config_for_tests({cloud.base_url(), "test-publishable-key", ""});

  // Confirmation withheld: no token at sign-up, and sign-in says why.
  auto up = auth_request("signup", "sana@shifa.pk", "correct horse");
  ASSERT_TRUE(up.has_value()) << up.error();
  EXPECT_FALSE(up->has_value());
  EXPECT_EQ(invalid_text([] { sign_in_password("sana@shifa.pk", "correct horse"); }),
            "Confirm your email first: open the link we sent, then press Connect again.");
  EXPECT_EQ(auth_request("signup", "sana@shifa.pk", "another one").error(),
            "An account with this email already exists. Choose \u201cI already have an account\u201d.");
  EXPECT_EQ(auth_request("signup", "x@shifa.pk", "short").error(),
            "Choose a longer password (at least 8 characters, with letters and numbers).");
  cloud.confirm_account("sana@shifa.pk");
  EXPECT_EQ(invalid_text([] { sign_in_password("sana@shifa.pk", "wrong horse"); }), "The email or password is wrong.");
  EXPECT_EQ(invalid_text([] { sign_in_password("nobody@shifa.pk", "correct horse"); }), "The email or password is wrong.");
  std::string sana = sign_in_password("sana@shifa.pk", "correct horse");

  // Connecting registers a business, its branch and the computer with its prefix.
  std::string branch = new_id(), first = new_id();
  Registered r1 = register_device(sana, Json{{"deviceId", first}, {"deviceName", "Till 1"}, {"branchId", branch},
                                             {"branchName", "Gulberg"}, {"businessName", "Shifa Pharmacy"},
                                             {"vertical", "pharmacy"}, {"prefix", "G1-"}, {"appVersion", "0.6.0"}});
  EXPECT_EQ(r1.prefix, "G1-");
  EXPECT_EQ(r1.business_name, "Shifa Pharmacy");
  Json shops = rest_get(sana, "businesses?select=id,name,vertical&order=created_at");
  ASSERT_EQ(shops.size(), 1u);
  EXPECT_EQ(shops[0]["name"], "Shifa Pharmacy");
  std::string business = shops[0]["id"];
  // Joiners get the next free prefix; a new token each time, the old one stops working.
  Registered r2 = register_device(sana, Json{{"deviceId", new_id()}, {"deviceName", "Till 2"}, {"branchId", branch},
                                             {"branchName", "Gulberg"}, {"businessId", business}, {"appVersion", "0.6.0"}});
  Registered r3 = register_device(sana, Json{{"deviceId", new_id()}, {"deviceName", "Back office"}, {"branchId", new_id()},
                                             {"branchName", "DHA"}, {"businessId", business}, {"appVersion", "0.6.0"}});
  EXPECT_EQ(r2.prefix, "C1-");
  EXPECT_EQ(r3.prefix, "C2-");
  Registered again = register_device(sana, Json{{"deviceId", first}, {"deviceName", "Till 1"}, {"branchId", branch},
                                                {"branchName", "Gulberg"}, {"businessName", "Shifa Pharmacy"},
                                                {"vertical", "pharmacy"}, {"prefix", "G1-"}, {"appVersion", "0.6.0"}});
  EXPECT_EQ(again.prefix, "G1-");
  EXPECT_TRUE(call_sync_function(again.device_token, "sync-pull", Json{{"x", "0"}, {"r", 0}, {"full", false}}));
  EXPECT_EQ(call_sync_function(r1.device_token, "sync-pull", Json{{"x", "0"}, {"r", 0}, {"full", false}}).error(),
            "Cloud error 401: Invalid device token");
  EXPECT_EQ(rest_get(sana, "devices?select=business_id&revoked=eq.false").size(), 3u);
  EXPECT_EQ(rest_get(sana, "branches?select=id,name,business_id&order=name")[0]["name"], "DHA");

  // Another account sees none of it and cannot join it.
  ASSERT_TRUE(auth_request("signup", "other@shop.pk", "password99").has_value());
  cloud.confirm_account("other@shop.pk");
  std::string other = sign_in_password("other@shop.pk", "password99");
  EXPECT_TRUE(rest_get(other, "businesses?select=id").empty());
  EXPECT_TRUE(rest_get(other, "devices?select=id").empty());
  EXPECT_EQ(invalid_text([&] {
              register_device(other, Json{{"deviceId", new_id()}, {"branchId", branch}, {"businessId", business}, {"appVersion", "0.6.0"}});
            }),
            "Cloud error 403: This shop does not belong to the account");
  // Reads name only known columns, and a query cannot reach further.
  EXPECT_TRUE(invalid_text([&] { rest_get(sana, "devices?select=token_hash"); }).starts_with("Cloud error 400"));
  EXPECT_TRUE(invalid_text([&] { rest_get(sana, "accounts?select=id"); }).starts_with("Cloud error 404"));
  EXPECT_TRUE(rest_get(sana, "businesses?select=id&name=eq.x'%20OR%20true--").empty());
  EXPECT_TRUE(invalid_text([] { rest_get("not-a-token", "businesses?select=id"); }).starts_with("Cloud error 401"));
}

}  // namespace
}  // namespace tillane::sync
