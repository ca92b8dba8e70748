#include "sync/cloud_config.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#ifndef TILLANE_CLOUD_BASE_URL
#define TILLANE_CLOUD_BASE_URL ""
#endif
#ifndef TILLANE_CLOUD_API_KEY
#define TILLANE_CLOUD_API_KEY ""
#endif
#ifndef TILLANE_PORTAL_URL
#define TILLANE_PORTAL_URL ""
#endif

namespace tillane::sync {

namespace {
std::mutex mu;
std::optional<CloudConfig> current;

std::string from_env(const char* var, const char* built_in) {
  const char* v = std::getenv(var);
  return v && *v ? v : built_in;
}

std::string address(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}
}  // namespace

CloudConfig cloud_config() {
  std::lock_guard g(mu);
  if (!current) {
    current = CloudConfig{address(from_env("TILLANE_CLOUD_URL", TILLANE_CLOUD_BASE_URL)),
                          from_env("TILLANE_CLOUD_KEY", TILLANE_CLOUD_API_KEY),
                          address(from_env("TILLANE_PORTAL_URL", TILLANE_PORTAL_URL))};
  }
  return *current;
}

void set_cloud_config_for_tests(CloudConfig config) {
  std::lock_guard g(mu);
  current = std::move(config);
}

}  // namespace tillane::sync
