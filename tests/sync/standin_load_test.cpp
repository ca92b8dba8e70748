// Many computers pushing and pulling at the same moment through the cloud
// stand-in: every change reaches every other computer of the branch exactly
// once, whatever the interleaving of pushes, pulls and page boundaries.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <map>
#include <set>
#include <thread>

#include "db/clock.h"
#include "standin/cloud_standin.h"
#include "standin/private_postgres.h"
#include "sync/client.h"
#include "sync/cloud_config.h"
#include "sync/wire.h"

namespace tillane::sync {
namespace {

using standin::CloudStandin;
using testing::PrivatePostgres;

TEST(CloudStandinLoad, TwentyComputersPushingAndPullingLoseAndDoubleNothing) {
  if (!PrivatePostgres::missing_tools().empty()) GTEST_SKIP() << PrivatePostgres::missing_tools();
  PrivatePostgres cluster;
  CloudStandin cloud(cluster.conninfo(), standin::StandinOptions{.page_size = 57});
  cloud.start();
  set_cloud_config_for_tests({cloud.base_url(), "test-publishable-key", ""});
  auto token = auth_request("signup", "owner@load.pk", "load-password");
  ASSERT_TRUE(token.has_value() && token->has_value());
  const std::string access = **token, branch = new_id();

  constexpr int kComputers = 20, kPushes = 30, kPerPush = 20;
  std::vector<std::string> devices, tokens;
  std::string business;
  for (int i = 0; i < kComputers; ++i) {
    Json body{{"deviceId", new_id()}, {"deviceName", "PC" + std::to_string(i)}, {"branchId", branch},
              {"branchName", "Main"}, {"appVersion", "0.6.0"}};
    if (i == 0) {
      body["businessName"] = "Load Shop";
      body["vertical"] = "retail";
      body["prefix"] = "C1-";
    } else {
      body["businessId"] = business;
    }
    Registered r = register_device(access, body);
    if (i == 0) business = rest_get(access, "businesses?select=id")[0]["id"];
    devices.push_back(body["deviceId"]);
    tokens.push_back(r.device_token);
  }
  // Prefixes are unique within the shop.
  Json listed = rest_get(access, "devices?select=id,prefix");
  ASSERT_EQ(listed.size(), static_cast<size_t>(kComputers));
  std::set<std::string> prefixes;
  for (const auto& d : listed) prefixes.insert(d["prefix"].get<std::string>());
  EXPECT_EQ(prefixes.size(), static_cast<size_t>(kComputers));

  // Each computer pushes its own movements and pulls the others' as it goes.
  std::vector<std::map<std::string, int>> seen(kComputers);  // key -> times received
  std::vector<std::set<std::string>> pushed(kComputers);
  std::vector<std::string> failures(kComputers);
  auto pull_once = [&](int i, std::string& x, int64_t& r) -> bool {
    auto reply = call_sync_function(tokens[i], "sync-pull", pull_request_json({x, r, false}));
    if (!reply) throw std::runtime_error(reply.error());
    Pulled p = read_pulled(*reply);
    for (const auto& c : p.changes) ++seen[i][*c.key];
    x = p.x;
    r = p.r;
    return p.more;
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kComputers; ++i) {
    threads.emplace_back([&, i] {
      try {
        std::string x = "0";
        int64_t r = 0;
        for (int n = 0; n < kPushes; ++n) {
          std::vector<Change> batch;
          for (int k = 0; k < kPerPush; ++k) {
            std::string id = new_id();
            pushed[i].insert(id);
            batch.push_back({"stock_movements", "upsert", id,
                             Json{{"id", id}, {"product_id", "p"}, {"batch_id", "b"}, {"qty", 1}, {"kind", "sale"},
                                  {"ref_type", nullptr}, {"ref_id", nullptr}, {"cost_per_base", 1.0},
                                  {"note", nullptr}, {"user_id", nullptr}, {"device_id", devices[i]},
                                  {"created_at", now_rfc3339()}}});
          }
          auto reply = call_sync_function(tokens[i], "sync-push", push_request(batch));
          if (!reply) throw std::runtime_error(reply.error());
          // A batch sent twice (a lost reply) must not count twice.
          if (n % 10 == 3) {
            auto again = call_sync_function(tokens[i], "sync-push", push_request(batch));
            if (!again) throw std::runtime_error(again.error());
          }
          while (pull_once(i, x, r)) {
          }
        }
        // Wait for the others to finish, then catch up.
        static std::atomic<int> done{0};
        ++done;
        while (done.load() < kComputers) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (pull_once(i, x, r)) {
        }
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kComputers; ++i) {
    SCOPED_TRACE("computer " + std::to_string(i));
    ASSERT_EQ(failures[i], "");
    size_t others = 0;
    for (int j = 0; j < kComputers; ++j) {
      if (j == i) continue;
      others += pushed[j].size();
      for (const auto& id : pushed[j]) {
        auto it = seen[i].find(id);
        ASSERT_TRUE(it != seen[i].end()) << "lost " << id;
        ASSERT_EQ(it->second, 1) << "doubled " << id;
      }
    }
    EXPECT_EQ(seen[i].size(), others);
  }
  EXPECT_EQ(cloud.stored_rows("stock_movements"), kComputers * kPushes * kPerPush);
}

}  // namespace
}  // namespace tillane::sync
