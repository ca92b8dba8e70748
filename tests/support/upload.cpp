#include "support/upload.h"

#include <gtest/gtest.h>

#include "sync/fake_cloud.h"
#include "sync/sync_pass.h"

namespace tillane::testing {

int64_t upload_queue(db::Db& db) {
  FakeCloud cloud([](const FakeRequest&) { return FakeReply{200, "{}"}; });
  cloud.use();
  auto sent = sync::push_queue(db, "tok-upload");
  EXPECT_TRUE(sent.has_value()) << (sent ? "" : sent.error());
  return sent.value_or(0);
}

}  // namespace tillane::testing
