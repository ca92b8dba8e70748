// The channel's HTTP framing: raw bytes sent to a live channel on loopback.
// "{KEY}" and "{HOST}" in an input become the run's key and the channel's
// host, so inputs can get past the gate to the body framing and the routes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "fuzz/fuzz_target.h"
#include "app/command_table.h"
#include "shell/channel.h"
#include "shell/context.h"
#include "shell/key.h"
#include "shell/modules.h"
#include "support/fixture.h"

using namespace tillane::shell;

namespace {
// A channel over one command that answers its argument, with the shell
// modules of serve mode, and time-outs short enough for a fuzzer.
struct Channel {
  tillane::StateRegistry registry;
  tillane::CommandTable table{registry};
  ShellOps ops{app_context()};
  std::string key = make_channel_key();
  std::unique_ptr<ShellEnv> env;
  std::unique_ptr<ChannelServer> server;
  int port = 0;
  Channel() {
    env = std::make_unique<ShellEnv>(app_context(), true);
    register_shell_modules(ops, *env);
    table.add("echo", [](tillane::AppState&, const tillane::Args& a) -> tillane::Json { return a.value("value"); });
    registry.set(tillane::testing::fresh_state());
    ChannelLimits limits;
    limits.idle_timeout = std::chrono::milliseconds(100);
    limits.head_timeout = std::chrono::milliseconds(100);
    limits.body_timeout = std::chrono::milliseconds(100);
    limits.write_timeout = std::chrono::milliseconds(100);
    server = std::make_unique<ChannelServer>(table, ops, key, limits);
    port = server->bind(0);
    server->start();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
};

void replace_all(std::string& s, std::string_view from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}
}  // namespace

namespace {
Channel* channel = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  channel = new Channel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string req(tillane::fuzz::bytes(data, size));
  replace_all(req, "{KEY}", channel->key);
  replace_all(req, "{HOST}", channel->host());

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(channel->port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) __builtin_trap();
  for (size_t off = 0; off < req.size();) {
    ssize_t n = ::send(fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // Read the answers until the channel closes; it must within its time-outs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) __builtin_trap();  // the channel held a finished client
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
  }
  ::close(fd);
  return 0;
}
