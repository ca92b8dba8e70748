#include "shell/opener.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "shell/context.h"
#include "shell_fixture.h"

namespace tillane::shell {
namespace {

TEST(OpenerPatterns, OpenOnlyMailTelephoneAndWebAddresses) {
  const auto& patterns = app_context().opener_patterns;
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"https://portal.tillane.in/owner", true},
      {"http://example.com", true},
      {"mailto:owner@example.com", true},
      {"tel:+923001234567", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"ftp://example.com", false},
      {"HTTPS://example.com", false},
      {"httpx://example.com", false},
      {" https://example.com", false},
      {"https://example.com\n--help", false},
      {"sms:123", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_allows(patterns, c.address), c.allowed) << c.address;
}

TEST(OpenerRefusal, CutsLongAddressesAndShowsNoControlCharacters) {
  EXPECT_EQ(opener_refusal("sms:1"), "Not allowed to open sms:1: only mailto:, tel:, http:// and https:// addresses can be opened");
  std::string urdu;
  for (int i = 0; i < 300; ++i) urdu += "ا";  // two bytes each: the cut never splits one
  std::string refused = opener_refusal("x:" + urdu);
  EXPECT_NE(refused.find("x:" + urdu.substr(0, 2 * (kShownAddressChars - 2)) + "…:"), std::string::npos) << refused;
  EXPECT_EQ(opener_refusal("x:a\nb"), "Not allowed to open x:a?b: only mailto:, tel:, http:// and https:// addresses can be opened");
}

TEST(OpenerOperation, RefusesOtherAddressesAndOpensNothingInServeMode) {
  testing::ChannelFixture f;
  auto refused = f.post("/shell/opener/open_url", R"({"url": "file:///etc/passwd"})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body,
            "\"Not allowed to open file:///etc/passwd: only mailto:, tel:, http:// and https:// addresses can be "
            "opened\"");
  // A long refused address is cut in the answer, never repeated whole.
  std::string long_address = "file:///" + std::string(8u << 20, 'a');
  auto cut = f.post("/shell/opener/open_url", Json{{"url", long_address}}.dump());
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 400);
  EXPECT_EQ(cut->body, "\"Not allowed to open file:///" + std::string(kShownAddressChars - 8, 'a') +
                           "…: only mailto:, tel:, http:// and https:// addresses can be opened\"");
  auto allowed = f.post("/shell/opener/open_url", R"({"url": "https://example.com"})");
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 200);
  EXPECT_EQ(allowed->body, "null");
  auto missing = f.post("/shell/opener/open_url", "{}");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  // Opening a file path and showing a file in its folder are not operations the interface uses.
  for (const char* op : {"open_path", "reveal_item_in_dir"}) {
    auto r = f.post(std::string("/shell/opener/") + op, R"({"path": "/etc"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
  }
}

}  // namespace
}  // namespace tillane::shell
