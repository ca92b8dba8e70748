// The cloud client against a hand-made server: what goes out (paths, headers
// in order, bodies) and how every kind of answer becomes one text.
#include "sync/client.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "support/fixture.h"
#include "sync/cloud_config.h"
#include "sync/fake_cloud.h"
#include "sync/wire.h"

namespace tillane::sync {
namespace {

using testing::FakeCloud;
using testing::FakeReply;
using testing::FakeRequest;

std::vector<std::string> header_names(const FakeRequest& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.headers)
    if (k != "Host" && k != "Content-Length") out.push_back(k);
  return out;
}

TEST(CloudClient, EachKindSendsItsPathHeadersAndBody) {
  FakeCloud cloud([](const FakeRequest&) { return FakeReply{200, R"({"access_token":"at","deviceToken":"dt"})"}; });
  cloud.use();
  ASSERT_TRUE(auth_request("token?grant_type=password", "a@b.pk", "password1").has_value());
  ASSERT_TRUE(auth_request("signup", "a@b.pk", "password1").has_value());
  rest_get("at-1", "devices?select=id&revoked=eq.false");
  register_device("at-2", Json{{"deviceId", "d1"}});
  ASSERT_TRUE(call_sync_function("tok-3", "sync-push", push_request({})).has_value());
  ASSERT_TRUE(call_sync_function("tok-3", "sync-pull", pull_request_json({})).has_value());

  struct Expected {
    std::string method, target;
    std::vector<std::string> headers;
    std::string auth, device_token, body;
  };
  std::vector<Expected> want = {
      {"POST", "/auth/v1/token?grant_type=password", {"apikey", "Content-Type"}, "", "",
       R"({"email":"a@b.pk","password":"password1"})"},
      {"POST", "/auth/v1/signup", {"apikey", "Content-Type"}, "", "", R"({"email":"a@b.pk","password":"password1"})"},
      {"GET", "/rest/v1/devices?select=id&revoked=eq.false", {"apikey", "Authorization"}, "Bearer at-1", "", ""},
      {"POST", "/functions/v1/register-device", {"apikey", "Authorization", "Content-Type"}, "Bearer at-2", "",
       R"({"deviceId":"d1"})"},
      {"POST", "/functions/v1/sync-push", {"apikey", "x-device-token", "Content-Type"}, "", "tok-3",
       R"({"changes":[],"appVersion":"0.6.0"})"},
      {"POST", "/functions/v1/sync-pull", {"apikey", "x-device-token", "Content-Type"}, "", "tok-3",
       R"({"x":"0","r":0,"full":false})"},
  };
  auto got = cloud.requests();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].target);
    EXPECT_EQ(got[i].method, want[i].method);
    EXPECT_EQ(got[i].target, want[i].target);
    EXPECT_EQ(header_names(got[i]), want[i].headers);
    EXPECT_EQ(got[i].header("apikey"), "test-publishable-key");
    EXPECT_EQ(got[i].header("Authorization"), want[i].auth);
    EXPECT_EQ(got[i].header("x-device-token"), want[i].device_token);
    if (!want[i].body.empty()) {
      EXPECT_EQ(got[i].header("Content-Type"), "application/json");
    }
    EXPECT_EQ(got[i].body, want[i].body);
  }
}

TEST(CloudClient, HttpErrorsOfTheServiceBecomeCloudErrorTexts) {
  struct Case {
    const char* rule;
    int status;
    std::string body;
    std::string text;
  };
  std::vector<Case> cases = {
      {"msg is looked up before message", 400, R"({"message":"b","msg":"a"})", "Cloud error 400: a"},
      {"error comes first", 401, R"({"msg":"m","error":"Invalid device token"})", "Cloud error 401: Invalid device token"},
      {"error_description last", 403, R"({"error_description":"d"})", "Cloud error 403: d"},
      {"an error that is an object shows the whole body", 400, R"({"error":{"message":"x"}})",
       R"(Cloud error 400: {"error":{"message":"x"}})"},
      {"a number shows the whole body", 500, R"({"msg":5,"message":"later"})", R"(Cloud error 500: {"msg":5,"message":"later"})"},
      {"empty body", 502, "", "Cloud error 502: "},
      {"plain text", 503, "<html>down</html>", "Cloud error 503: <html>down</html>"},
      {"JSON that is not an object", 500, R"(["error"])", R"(Cloud error 500: ["error"])"},
      {"a repeated member is not readable JSON", 500, R"({"error":"a","error":"b"})", R"(Cloud error 500: {"error":"a","error":"b"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    FakeCloud cloud([&](const FakeRequest&) { return FakeReply{c.status, c.body}; });
    cloud.use();
    auto r = call_sync_function("t", "sync-push", push_request({}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.text);
    try {
      rest_get("at", "devices?select=id");
      ADD_FAILURE() << "rest_get succeeded";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Invalid);
      EXPECT_EQ(e.payload(), c.text);
    }
  }
}

TEST(CloudClient, RefusedSignInsGiveTheirFixedTexts) {
  const std::string exists = "An account with this email already exists. Choose \u201cI already have an account\u201d.";
  struct Case {
    const char* rule;
    std::string body;
    std::string text;
  };
  std::vector<Case> cases = {
      {"error_code wins over msg", R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login"})",
       "The email or password is wrong."},
      {"code alone", R"({"code":"invalid_credentials"})", "The email or password is wrong."},
      {"not confirmed", R"({"error_code":"email_not_confirmed"})",
       "Confirm your email first: open the link we sent, then press Connect again."},
      {"user exists", R"({"error_code":"user_already_exists"})", exists},
      {"email exists", R"({"error_code":"email_exists"})", exists},
      {"weak password", R"({"error_code":"weak_password"})",
       "Choose a longer password (at least 8 characters, with letters and numbers)."},
      {"error is not read, error_description is", R"({"error":"invalid_grant","error_description":"Bad grant"})",
       "Bad grant"},
      {"a non-text error_code hides code", R"({"error_code":5,"code":"weak_password"})", "Could not sign in to the cloud."},
      {"unknown code falls back to msg", R"({"error_code":"over_rate","msg":"Slow down"})", "Slow down"},
      {"an empty msg is kept", R"({"msg":""})", ""},
      {"not JSON", "oops", "Could not sign in to the cloud."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    FakeCloud cloud([&](const FakeRequest&) { return FakeReply{400, c.body}; });
    cloud.use();
    auto r = auth_request("token?grant_type=password", "a@b.pk", "password1");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.text);
  }
}

TEST(CloudClient, AuthRepliesAreReadStrictly) {
  struct Case {
    const char* rule;
    std::string body;
    std::optional<std::string> token;  // none: no token in the reply
    bool fails;
  };
  std::vector<Case> cases = {
      {"object", R"({"access_token":"abc","user":{"id":1}})", "abc", false},
      {"array of its one field", R"(["abc"])", "abc", false},
      {"null token", R"({"access_token":null})", std::nullopt, false},
      {"no token (confirmation pending)", R"({"id":"u1"})", std::nullopt, false},
      {"a number as token", R"({"access_token":5})", std::nullopt, true},
      {"a repeated member", R"({"access_token":"a","access_token":"b"})", std::nullopt, true},
      {"not JSON", "<html>", std::nullopt, true},
      {"empty", "", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    FakeCloud cloud([&](const FakeRequest&) { return FakeReply{200, c.body}; });
    cloud.use();
    auto r = auth_request("signup", "a@b.pk", "password1");
    if (c.fails) {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().starts_with("Failed to read JSON: ")) << r.error();
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, c.token);
    if (c.token) {
      EXPECT_EQ(sign_in_password("a@b.pk", "password1"), *c.token);
    } else {
      try {
        sign_in_password("a@b.pk", "password1");
        ADD_FAILURE() << "signed in without a token";
      } catch (const AppError& e) {
        EXPECT_EQ(e.payload(), "Could not sign in.");
      }
    }
  }
}

TEST(CloudClient, NoAnswerAtAllIsTheNoInternetText) {
  FakeCloud silent([](const FakeRequest&) { return FakeReply{.no_reply = true}; });
  for (std::string base : {"http://127.0.0.1:" + std::to_string(testing::closed_port()), silent.base_url()}) {
    SCOPED_TRACE(base);
    set_cloud_config_for_tests({base, "k", ""});
    EXPECT_EQ(call_sync_function("t", "sync-pull", pull_request_json({})).error(), kNoInternet);
    EXPECT_EQ(auth_request("signup", "a@b.pk", "password1").error(), kNoInternet);
    try {
      rest_get("at", "businesses?select=id");
      ADD_FAILURE();
    } catch (const AppError& e) {
      EXPECT_EQ(e.payload(), kNoInternet);
    }
    try {
      register_device("at", Json::object());
      ADD_FAILURE();
    } catch (const AppError& e) {
      EXPECT_EQ(e.payload(), kNoInternet);
    }
  }
  EXPECT_TRUE(is_offline_error(kNoInternet));
  EXPECT_FALSE(is_offline_error("Cloud error 502: No internet"));
}

TEST(CloudClient, SuccessfulRepliesMustBeJson) {
  struct Case {
    const char* rule;
    FakeReply reply;
    bool ok;
  };
  std::vector<Case> cases = {
      {"a JSON document", {200, R"({"ok":true})"}, true},
      {"an empty push reply", {200, ""}, false},
      {"plain text", {200, "done"}, false},
      {"a repeated member", {200, R"({"a":1,"a":2})"}, false},
      {"a body cut short", {200, R"({"ok":true})", false, true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    FakeCloud cloud([&](const FakeRequest&) { return c.reply; });
    cloud.use();
    auto r = call_sync_function("t", "sync-push", push_request({}));
    // Every refusal says the reply was no JSON document.
    std::string said = r ? "read" : r.error().substr(0, std::string_view("Failed to read JSON: ").size());
    EXPECT_EQ(said, c.ok ? "read" : "Failed to read JSON: ") << (r ? "" : r.error());
  }
}

TEST(CloudClient, RegistrationAnswersAreReadStrictly) {
  struct Case {
    const char* rule;
    std::string body;
    bool ok;
    std::optional<std::string> prefix;
  };
  std::vector<Case> cases = {
      {"extra members", R"({"deviceToken":"dt","id":"row-7","prefix":"C3-","businessName":"Shifa"})", true, "C3-"},
      {"null prefix", R"({"deviceToken":"dt","prefix":null})", true, std::nullopt},
      {"no prefix", R"({"deviceToken":"dt"})", true, std::nullopt},
      {"no token", R"({"prefix":"C2-"})", false, std::nullopt},
      {"a number as token", R"({"deviceToken":7})", false, std::nullopt},
      {"a number as prefix", R"({"deviceToken":"dt","prefix":2})", false, std::nullopt},
      {"an array", R"(["dt"])", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    FakeCloud cloud([&](const FakeRequest&) { return FakeReply{200, c.body}; });
    cloud.use();
    try {
      Registered r = register_device("at", Json::object());
      EXPECT_TRUE(c.ok);
      EXPECT_EQ(r.device_token, "dt");
      EXPECT_EQ(r.prefix, c.prefix);
    } catch (const AppError& e) {
      EXPECT_FALSE(c.ok);
      EXPECT_TRUE(e.payload().starts_with("Failed to read JSON: ")) << e.payload();
    }
  }
}

TEST(CloudClient, CredentialsAreCheckedBeforeAnyCall) {
  EXPECT_EQ(check_credentials_input("  Sana.Owner@Example.PK \t", "12345678"), "sana.owner@example.pk");
  EXPECT_EQ(check_credentials_input("\u00a0\u00c9LAN@b.pk", "p\u00e4ssw\u00f6rd"), "\u00e9lan@b.pk");
  for (auto [email, password] : std::vector<std::pair<std::string, std::string>>{
           {"sana@example.pk", "1234567"}, {"sana.example.pk", "12345678"}, {"   ", "12345678"}}) {
    try {
      check_credentials_input(email, password);
      ADD_FAILURE() << email;
    } catch (const AppError& e) {
      EXPECT_EQ(e.payload(), "Enter your email and a password of at least 8 characters.");
    }
  }
}

TEST(CloudClient, DeviceTokenIsReadFromTheSettings) {
  auto db = testing::fresh_db();
  EXPECT_EQ(load_device_token(db).error(), "Not connected");
  set_setting(db, "cloud.device_token", "");
  EXPECT_EQ(load_device_token(db).value(), "");
  set_setting(db, "cloud.device_token", "secret-token");
  EXPECT_EQ(load_device_token(db).value(), "secret-token");
}

}  // namespace
}  // namespace tillane::sync
