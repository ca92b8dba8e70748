// Where the cloud service lives: its base address, its publishable key and
// the owner portal's address. They come from the build configuration and may
// be replaced by the environment (TILLANE_CLOUD_URL, TILLANE_CLOUD_KEY,
// TILLANE_PORTAL_URL), which is read once. Read-only afterwards, except that
// tests may point a process at their own service. Safe from any thread.
#pragma once
#include <string>

namespace tillane::sync {

struct CloudConfig {
  std::string base_url;    // without a trailing slash
  std::string api_key;     // sent as `apikey` on every request
  std::string portal_url;  // the owner portal; cloud.portal_url overrides it
};

CloudConfig cloud_config();
// For tests: replaces the configuration of this process.
void set_cloud_config_for_tests(CloudConfig config);

}  // namespace tillane::sync
