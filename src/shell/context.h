// The application context: the program's fixed configuration, built into the
// program and made once at start. The shell reads from it the identity, the
// main window, the content security policy, the updater settings and the
// grant of shell operations. Immutable after creation; safe from any thread.
#pragma once
#include <optional>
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

// During development the window loads the interface from the development
// server (`npm run dev` in ui/, port 1420) instead of the built-in files, and
// the channel listens on the next port, to which the development server
// forwards /ipc and /shell. The key is still made afresh on every run and
// injected only into the window's page; the channel checks every request as
// always. Release builds leave the mode out.
struct DevServer {
  int port = 1420;
  std::string page_url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
  int channel_port() const { return port + 1; }
};
// From the value of TILLANE_DEV_SERVER: unset or empty, none; "1", the
// development server on port 1420; a port number from 1025 to 65534, the
// development server on that port. Throws std::invalid_argument with the
// text to show for any other value, or when the build leaves the mode out.
std::optional<DevServer> dev_server_from(const char* value, bool allowed);
// Whether this build has the development-server mode.
bool dev_server_allowed();

// The context of this build.
const AppContext& app_context();

// The content security policy of every page, connect-src naming only the
// channel's own address (http://127.0.0.1:{port}).
std::string content_security_policy(int port);

}  // namespace tillane::shell
