#include "shell/context.h"

#include <gtest/gtest.h>

namespace tillane::shell {
namespace {

TEST(DevServer, TheVariableNamesTheDevelopmentServerOrIsRefused) {
  EXPECT_FALSE(dev_server_from(nullptr, true));
  EXPECT_FALSE(dev_server_from("", true));
  auto usual = dev_server_from("1", true);
  ASSERT_TRUE(usual);
  EXPECT_EQ(usual->page_url(), "http://127.0.0.1:1420/");
  EXPECT_EQ(usual->channel_port(), 1421);
  auto moved = dev_server_from("30000", true);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->page_url(), "http://127.0.0.1:30000/");
  EXPECT_EQ(moved->channel_port(), 30001);
  for (const char* bad : {"yes", "0", "1024", "65535", "1420 ", "http://example.com/", "-1", "99999999999"}) {
    try {
      dev_server_from(bad, true);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("TILLANE_DEV_SERVER must be 1")) << e.what();
    }
  }
  // A build without the mode refuses it rather than loading anything else.
  EXPECT_FALSE(dev_server_from("", false));
  EXPECT_THROW(dev_server_from("1", false), std::invalid_argument);
}

TEST(ContentSecurityPolicy, AllowsOnlyTheInterfaceItselfAndTheChannel) {
  EXPECT_EQ(content_security_policy(4321),
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self'; font-src 'self' data:; "
            "script-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'; "
            "connect-src http://127.0.0.1:4321");
}

}  // namespace
}  // namespace tillane::shell
