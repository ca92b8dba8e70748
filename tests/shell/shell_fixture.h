// A channel on a free loopback port over a command table of test commands,
// with the shell modules of serve mode (or of the window without a window),
// and a client that sends the key, Host and Origin the page would send.
#pragma once
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/command_table.h"
#include "shell/channel.h"
#include "shell/context.h"
#include "shell/key.h"
#include "shell/modules.h"
#include "support/fixture.h"

namespace tillane::shell::testing {

class ChannelFixture {
 public:
  explicit ChannelFixture(bool serve = true, Updater* updater = nullptr, bool set_state = true,
                          ChannelLimits limits = {})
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
    // Holds the command lane until release() or for two seconds.
    table.add("hold", [this](AppState&, const Args&) -> Json {
      ++holds;
      std::unique_lock l(hold_mu);
      hold_cv.wait_for(l, std::chrono::seconds(2), [this] { return released; });
      return "held";
    });
    if (set_state) registry.set(tillane::testing::fresh_state());
    server = std::make_unique<ChannelServer>(table, ops, key, limits);
    port = server->bind(0);
    server->start();
  }

  ~ChannelFixture() {
    release();
    server.reset();
    table.lane().stop();  // queued holds end at once, before the members they use
  }

  void release() {
    {
      std::lock_guard g(hold_mu);
      released = true;
    }
    hold_cv.notify_all();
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
  std::atomic<int> holds{0};
  std::mutex hold_mu;
  std::condition_variable hold_cv;
  bool released = false;
  std::unique_ptr<ChannelServer> server;
  int port = 0;
};

}  // namespace tillane::shell::testing
