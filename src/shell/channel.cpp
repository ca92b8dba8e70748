// The channel server: binds the loopback port and serves each connection the
// gate hands over, request after request, on a worker. The gate and the
// caller checks are in shell/channel_gate.*, admission and the body budget in
// shell/channel_admission.*, the routes in shell/channel_routes.cpp.
#include "shell/channel.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include "shell/channel_admission.h"
#include "shell/channel_gate.h"

namespace tillane::shell {

namespace {
// How long a worker waits on a connection for its next request before the
// connection goes back to the gate.
constexpr auto kLinger = std::chrono::microseconds(1500);
}  // namespace

ChannelServer::ChannelServer(CommandTable& table, const ShellOps& ops, std::string key, ChannelLimits limits)
    : table_(table), ops_(ops), key_(std::move(key)), limits_(limits),
      large_(std::make_unique<BodySlots>(limits_.large_bodies)) {
  gate_ = std::make_unique<ConnectionGate>(limits_, [this](ConnPtr c) {
    for (;;) {
      Exchange ex;
      ex.head = std::string_view(c->buf).substr(0, head_end(c->buf));
      ConnStream strm(*c, gate_->stop_fd(), Clock::now() + limits_.body_timeout, limits_.write_timeout);
      bool client_closes = false;
      bool ok;
      {
        ExchangeScope scope(ex);
        ok = server_->serve_one(strm, stopping_, client_closes);
      }
      c->buf.erase(0, strm.consumed());
      if (!ok || client_closes || stopping_) return;
      if (ex.close) {
        gate_->drain(std::move(c));
        return;
      }
      // A pipelined request read along with this one is served at once; a
      // client that sends its next request straight away is waited for a
      // moment, which spares the trip through the gate.
      if (head_end(c->buf) > 0) continue;
      if (c->buf.empty() && wait_ready(c->fd, POLLIN, gate_->stop_fd(), Clock::now() + kLinger)) {
        char probe[kMaxHeadBytes];
        ssize_t n = ::recv(c->fd, probe, sizeof probe, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0 && head_end(std::string_view(probe, static_cast<size_t>(n))) > 0) {
          ssize_t got = ::recv(c->fd, probe, static_cast<size_t>(n), MSG_DONTWAIT);
          if (got > 0) c->buf.assign(probe, static_cast<size_t>(got));
          if (head_end(c->buf) > 0) continue;
        }
      }
      gate_->admit(std::move(c));
      return;
    }
  });
  server_ = std::make_unique<ChannelHttp>(gate_.get());
  // SO_REUSEADDR only: the library's default SO_REUSEPORT would let another
  // process bind the same port beside us and take our connections.
  // TCP_NODELAY (inherited by accepted sockets) keeps a kept-alive answer,
  // written as head and body, from waiting on a delayed acknowledgement.
  server_->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
}

ChannelServer::~ChannelServer() { stop(); }

std::string ChannelServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string serve_line(int port, const std::string& key) {
  return "Tillane is serving at http://127.0.0.1:" + std::to_string(port) + "/#key=" + key;
}

int ChannelServer::bind(int port) {
  int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                        : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  port_ = bound;
  install_routes();
  return port_;
}

void ChannelServer::start() {
  gate_->start();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, ended] {
    server_->listen_after_bind();
    *ended = true;
  });
  // stop() reaches the listening loop only once it runs.
  while (!server_->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void ChannelServer::stop() {
  stopping_ = true;
  if (gate_) gate_->signal_stop();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  if (gate_) gate_->join();
}

}  // namespace tillane::shell
