#include "shell/context.h"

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
