// A channel on a free loopback port over a command table of test commands,
// with the shell modules of serve mode (or of the window without a window),
// and a client that sends the key, Host and Origin the page would send.
#pragma once
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>

#include "app/command_table.h"
#include "shell/channel.h"
#include "shell/context.h"
#include "shell/key.h"
#include "shell/modules.h"
#include "support/fixture.h"

namespace tillane::shell::testing {

class ChannelFixture {
 public:
  explicit ChannelFixture(bool serve = true, Updater* updater = nullptr, bool set_state = true)
      : table(registry), ops(app_context()), key(make_channel_key()) {
    env = std::make_unique<ShellEnv>(app_context(), serve);
    env->updater = updater;
    register_shell_modules(ops, *env);
    table.add("echo", [this](AppState&, const Args& a) -> Json {
      ++runs;
      return a.value("value");
    });
    table.add("fail_invalid", [this](AppState&, const Args&) -> Json {
      ++runs;
      throw AppError::invalid("RX_REQUIRED:A prescription is needed.");
    });
    table.add("needs_int", [this](AppState&, const Args& a) -> Json {
      ++runs;
      return a.integer("openingCash");
    });
    if (set_state) registry.set(tillane::testing::fresh_state());
    server = std::make_unique<ChannelServer>(table, ops, key);
    port = server->bind(0);
    server->start();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string origin() const { return "http://" + host(); }

  // A client with the page's headers; pass overrides to change or drop them.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_read_timeout(30, 0);
    return c;
  }
  httplib::Headers page_headers() const { return {{"X-Tillane-Key", key}, {"Origin", origin()}}; }

  httplib::Result post(const std::string& path, const std::string& body) {
    auto c = client();
    return c.Post(path.c_str(), page_headers(), body, "application/json");
  }

  StateRegistry registry;
  CommandTable table;
  ShellOps ops;
  std::unique_ptr<ShellEnv> env;
  std::string key;
  std::atomic<int> runs{0};
  std::unique_ptr<ChannelServer> server;
  int port = 0;
};

}  // namespace tillane::shell::testing
