// The application context: the program's fixed configuration, built into the
// program and made once at start. The shell reads from it the identity, the
// main window, the content security policy, the updater settings and the
// grant of shell operations. Immutable after creation; safe from any thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tillane::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Tillane";
  int width = 1366;
  int height = 820;
  int min_width = 800;
  int min_height = 600;
  bool decorated = false;
  bool shadow = true;  // drawn by the window itself where the desktop draws none
  bool resizable = true;
  bool centred = true;
};

struct UpdaterSettings {
  std::string endpoint;  // the HTTPS address of latest.json
  std::string pubkey;    // base64 of a minisign public-key file (152 characters)
  std::string platform;  // the feed's platform key, "linux-x86_64"
};

// One shell operation the interface may call, for the window "main" only.
struct GrantEntry {
  std::string module;
  std::string operation;
};

struct AppContext {
  std::string product_name = "Tillane";
  std::string version;
  std::string identifier;
  std::string description = "Tillane: retail and pharmacy point of sale";
  WindowConfig main_window;
  UpdaterSettings updater;
  std::vector<GrantEntry> grant;
  std::vector<std::string> opener_patterns;

  bool allows(std::string_view module, std::string_view operation) const;
};

// The context of this build.
const AppContext& app_context();

// The content security policy of every page, connect-src naming only the
// channel's own address (http://127.0.0.1:{port}).
std::string content_security_policy(int port);

}  // namespace tillane::shell
