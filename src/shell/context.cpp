#include "shell/context.h"

#include <charconv>
#include <stdexcept>

#include "app/error_log.h"
#include "app/setup.h"

#ifndef TILLANE_UPDATE_ENDPOINT
#define TILLANE_UPDATE_ENDPOINT "https://updates.tillane.in/latest.json"
#endif
#ifndef TILLANE_UPDATE_PUBKEY
#define TILLANE_UPDATE_PUBKEY                                                                              \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkM3MUNEOTZCNTk4OTM4NwpSV1NIazVpMWxzMXh2TzcyYWQ4Vk9n" \
  "dGl3cHdoS3JUTHdUZXdqdExNNHFpdlNvRHNxRXRDL24yQgo="
#endif

namespace tillane::shell {

bool AppContext::allows(std::string_view module, std::string_view operation) const {
  for (const auto& g : grant)
    if (g.module == module && g.operation == operation) return true;
  return false;
}

namespace {
AppContext build_context() {
  AppContext c;
  c.version = kAppVersion;
  c.identifier = kAppIdentifier;
  c.updater.endpoint = TILLANE_UPDATE_ENDPOINT;
  c.updater.pubkey = TILLANE_UPDATE_PUBKEY;
  c.updater.platform = "linux-x86_64";
  // Exactly the shell operations the interface uses.
  c.grant = {
      {"window", "minimize"},        {"window", "toggle_maximize"},
      {"window", "close"},           {"window", "start_dragging"},
      {"window", "internal_toggle_maximize"},
      {"app", "version"},
      {"dialog", "open"},            {"dialog", "save"},
      {"clipboard", "write_text"},
      {"opener", "open_url"},
      {"updater", "check"},          {"updater", "download_and_install"},
      {"process", "restart"},
  };
  c.opener_patterns = {"mailto:*", "tel:*", "http://*", "https://*"};
  return c;
}
}  // namespace

std::optional<DevServer> dev_server_from(const char* value, bool allowed) {
  if (!value || !*value) return std::nullopt;
  if (!allowed)
    throw std::invalid_argument("this build of Tillane loads only its own interface files; unset TILLANE_DEV_SERVER");
  std::string_view v = value;
  DevServer d;
  if (v == "1") return d;
  int port = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
  if (ec != std::errc() || ptr != v.data() + v.size() || port < 1025 || port > 65534)
    throw std::invalid_argument("TILLANE_DEV_SERVER must be 1 (the development server on port 1420) or the "
                                "development server's port, from 1025 to 65534");
  d.port = port;
  return d;
}

bool dev_server_allowed() {
#ifdef TILLANE_NO_DEV_SERVER
  return false;
#else
  return true;
#endif
}

const AppContext& app_context() {
  static const AppContext c = build_context();
  return c;
}

// No inline styles: the interface sets styles through the CSSOM only. No page
// may frame the interface, change its base address or send a form anywhere.
std::string content_security_policy(int port) {
  return "default-src 'self'; img-src 'self' data: blob:; style-src 'self'; font-src 'self' data:; "
         "script-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'; "
         "connect-src http://127.0.0.1:" +
         std::to_string(port);
}

}  // namespace tillane::shell
