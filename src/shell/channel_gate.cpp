#include "shell/channel_gate.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/log.h"
#include "shell/key.h"

namespace tillane::shell {

namespace {

// A refused request's connection reads and drops what the client still sends
// for at most this long (and this much), so that a client that writes its
// whole body before it reads sees the answer instead of a reset.
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr size_t kDrainBytes = 2 * kMaxBodyBytes;

// Accepted sockets go straight to the gate from the accepting thread.
class AdmitInline final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

std::string raw_answer(int status, const char* reason, const std::string& text, const std::string& csp) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Security-Policy: " + csp +
         "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\nContent-Length: " +
         std::to_string(text.size()) + "\r\n\r\n" + text;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

size_t head_end(std::string_view b) {
  for (size_t i = b.find('\n'); i != std::string_view::npos; i = b.find('\n', i + 1)) {
    if (i + 1 < b.size() && b[i + 1] == '\n') return i + 2;
    if (i + 2 < b.size() && b[i + 1] == '\r' && b[i + 2] == '\n') return i + 3;
  }
  return 0;
}

bool wait_ready(int fd, short events, int stop_fd, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    int n = ::poll(p, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno != EINTR) return false;
    if (n <= 0) continue;
    if (p[1].revents) return false;
    if (p[0].revents & events) return true;
    if (p[0].revents & POLLIN) return true;  // end of stream: a read says so
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  }
}

RawHead read_raw_head(std::string_view head) {
  RawHead h;
  bool te = false;
  std::optional<std::string_view> length_text;
  size_t start = head.find('\n');  // the request line is the library's to read
  while (start != std::string_view::npos && start + 1 < head.size()) {
    size_t end = head.find('\n', start + 1);
    std::string_view line = head.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
    start = end;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || line[0] == ' ' || line[0] == '\t') continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_ows(line.substr(colon + 1));
    if (iequals(name, "Origin")) {
      if (!h.has_origin) h.origin = std::string(value);
      else if (h.origin != value) h.origin = "\n";  // two different origins match none
      h.has_origin = true;
    } else if (iequals(name, "Transfer-Encoding")) {
      if (te || !iequals(value, "chunked")) h.framing_error = "Refused: only the chunked transfer coding is understood";
      te = true;
    } else if (iequals(name, "Content-Length")) {
      if (length_text && *length_text != value) h.framing_error = "Refused: two different body lengths";
      length_text = value;
    }
  }
  if (length_text) {
    const auto& v = *length_text;
    bool digits = !v.empty() && v.size() <= 18 &&
                  std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
      if (!h.framing_error) h.framing_error = "Refused: the body length is not a number";
    } else {
      h.has_length = true;
      h.length = std::stoull(std::string(v));
    }
  }
  if (te && h.has_length && !h.framing_error) h.framing_error = "Refused: a body with both a length and chunks";
  h.chunked = te && !h.framing_error;
  return h;
}

Conn::~Conn() {
  if (fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

// ---- ConnStream ----

bool ConnStream::is_readable() const {
  return pos_ < c_.buf.size() || wait_ready(c_.fd, POLLIN, stop_fd_, read_deadline_);
}

bool ConnStream::is_writable() const { return wait_ready(c_.fd, POLLOUT, stop_fd_, Clock::now() + write_timeout_); }

ssize_t ConnStream::read(char* ptr, size_t size) {
  if (pos_ < c_.buf.size()) {
    size_t n = std::min(size, c_.buf.size() - pos_);
    std::memcpy(ptr, c_.buf.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  // Only as much as asked, so a pipelined request stays on the socket.
  for (;;) {
    ssize_t n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!wait_ready(c_.fd, POLLIN, stop_fd_, read_deadline_)) return -1;
  }
}

ssize_t ConnStream::write(const char* ptr, size_t size) {
  auto deadline = Clock::now() + write_timeout_;
  for (;;) {
    ssize_t n = ::send(c_.fd, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!wait_ready(c_.fd, POLLOUT, stop_fd_, deadline)) return -1;
  }
}

void ConnStream::get_remote_ip_and_port(std::string& ip, int& port) const { address(::getpeername, ip, port); }
void ConnStream::get_local_ip_and_port(std::string& ip, int& port) const { address(::getsockname, ip, port); }

void ConnStream::address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ip.clear();
  port = -1;
  if (get(c_.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text)) ip = text;
  port = ntohs(a.sin_port);
}

// ---- ConnectionGate ----

ConnectionGate::ConnectionGate(const ChannelLimits& limits, Serve serve)
    : limits_(limits), serve_(std::move(serve)),
      wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      stop_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wake_fd_ < 0 || stop_fd_ < 0) throw std::runtime_error("cannot make the channel's wake-up descriptors");
}

ConnectionGate::~ConnectionGate() {
  signal_stop();
  join();
  ::close(wake_fd_);
  ::close(stop_fd_);
}

void ConnectionGate::start() {
  poller_ = std::thread([this] { poll_loop(); });
  for (unsigned i = 0; i < std::max(1u, limits_.workers); ++i) workers_.emplace_back([this] { work_loop(); });
}

void ConnectionGate::signal_stop() {
  {
    std::lock_guard g(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
  ready_cv_.notify_all();
}

void ConnectionGate::join() {
  if (poller_.joinable()) poller_.join();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
  std::lock_guard g(mu_);
  incoming_.clear();
  ready_.clear();
}

void ConnectionGate::admit(ConnPtr c) {
  auto now = Clock::now();
  c->deadline = now + (c->buf.empty() ? limits_.idle_timeout : limits_.head_timeout);
  hand_in(std::move(c));
}

void ConnectionGate::drain(ConnPtr c) {
  ::shutdown(c->fd, SHUT_WR);
  c->draining = true;
  c->buf.clear();
  c->deadline = Clock::now() + kDrainTime;
  hand_in(std::move(c));
}

void ConnectionGate::hand_in(ConnPtr c) {
  {
    std::lock_guard g(mu_);
    if (stopping_) return;  // closed on the way out
    c->order = ++order_;
    incoming_.push_back(std::move(c));
  }
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

void ConnectionGate::to_workers(ConnPtr c) {
  {
    std::lock_guard g(mu_);
    ready_.push_back(std::move(c));
  }
  ready_cv_.notify_one();
}

void ConnectionGate::work_loop() {
  for (;;) {
    ConnPtr c;
    {
      std::unique_lock l(mu_);
      ready_cv_.wait(l, [&] { return stopping_ || !ready_.empty(); });
      if (stopping_) return;
      c = std::move(ready_.front());
      ready_.pop_front();
    }
    serve_(std::move(c));
  }
}

void ConnectionGate::send_raw(Conn& c, int status, const char* reason, const std::string& text) {
  std::string a = raw_answer(status, reason, text, csp_);
  [[maybe_unused]] auto n = ::send(c.fd, a.data(), a.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Reads what has arrived; true when the connection is done with (closed,
// handed on or refused).
bool ConnectionGate::on_readable(ConnPtr& c, Clock::time_point now) {
  if (c->draining) {
    // A megabyte at a time, so that a fast sender cannot hold up the heads
    // of the other connections.
    char scratch[64 * 1024];
    for (int round = 0; round < 16; ++round) {
      ssize_t n = ::recv(c->fd, scratch, sizeof scratch, MSG_DONTWAIT);
      if (n > 0) {
        c->drained += static_cast<size_t>(n);
        if (c->drained > kDrainBytes) return true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
    return false;
  }
  size_t room = kMaxHeadBytes - std::min(kMaxHeadBytes, c->buf.size());
  if (room == 0) room = 1;
  size_t old = c->buf.size();
  c->buf.resize(old + room);
  ssize_t n = ::recv(c->fd, c->buf.data() + old, room, MSG_DONTWAIT);
  c->buf.resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
  if (n < 0) return !(errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  if (n == 0) return true;  // the client closed
  if (old == 0) c->deadline = now + limits_.head_timeout;
  if (head_end(c->buf) > 0) {
    to_workers(std::move(c));
    return true;
  }
  if (c->buf.size() >= kMaxHeadBytes) {
    send_raw(*c, 431, "Request Header Fields Too Large", "Refused: the request's head is too large");
    return true;
  }
  return false;
}

void ConnectionGate::poll_loop() {
  std::vector<ConnPtr> open;
  std::vector<pollfd> fds;
  for (;;) {
    std::vector<ConnPtr> arrived;
    {
      std::lock_guard g(mu_);
      if (stopping_) break;
      arrived.swap(incoming_);
    }
    auto now = Clock::now();
    for (auto& c : arrived) open.push_back(std::move(c));
    // Too many open: the oldest goes, so a newcomer always gets in.
    while (open.size() > std::max<size_t>(1, limits_.open_connections)) {
      auto oldest = std::min_element(open.begin(), open.end(),
                                     [](const ConnPtr& a, const ConnPtr& b) { return a->order < b->order; });
      *oldest = std::move(open.back());
      open.pop_back();
    }
    // Time-outs.
    auto next = now + std::chrono::seconds(1);
    for (size_t i = 0; i < open.size();) {
      if (open[i]->deadline <= now) {
        if (!open[i]->draining && !open[i]->buf.empty())
          send_raw(*open[i], 408, "Request Timeout", "Refused: the request took too long to arrive");
        open[i] = std::move(open.back());
        open.pop_back();
        continue;
      }
      next = std::min(next, open[i]->deadline);
      ++i;
    }
    fds.assign(2, pollfd{});
    fds[0] = {wake_fd_, POLLIN, 0};
    fds[1] = {stop_fd_, POLLIN, 0};
    for (auto& c : open) fds.push_back({c->fd, POLLIN, 0});
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
    if (n < 0 && errno != EINTR) {
      logging::error(kChannelLog, std::string("waiting on connections failed: ") + std::strerror(errno));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (n <= 0) continue;
    if (fds[1].revents) break;
    if (fds[0].revents) {
      uint64_t count;
      [[maybe_unused]] auto r = ::read(wake_fd_, &count, sizeof count);
    }
    now = Clock::now();
    // Walk backwards so removing an entry leaves the earlier indexes alone.
    for (size_t i = open.size(); i-- > 0;) {
      if (!fds[i + 2].revents) continue;
      if (on_readable(open[i], now)) {
        open[i] = std::move(open.back());
        open.pop_back();
      }
    }
  }
  open.clear();
}

// ---- ChannelHttp ----

ChannelHttp::ChannelHttp(ConnectionGate* gate) : gate_(gate) {
  new_task_queue = [] { return new AdmitInline(); };
}

bool ChannelHttp::process_and_close_socket(socket_t sock) {
  auto c = std::make_unique<Conn>();
  c->fd = sock;
  gate_->admit(std::move(c));
  return true;
}

// ---- the caller ----

std::optional<Refusal> check_caller(const httplib::Request& req, const RawHead& raw, const CallerRule& rule) {
  if (req.get_header_value("Host") != rule.host) {
    logging::warn(kChannelLog, "refused a request with a foreign Host header");
    return Refusal{403, "Refused: the Host header does not name this server"};
  }
  if (raw.has_origin && raw.origin != rule.origin) {
    logging::warn(kChannelLog, "refused a request from a foreign origin");
    return Refusal{403, "Refused: the request comes from another origin"};
  }
  const bool reads = req.method == "GET" || req.method == "HEAD";
  const bool channel = req.path.starts_with("/ipc/") || req.path.starts_with("/shell/");
  if (channel || !reads) {
    if (!same_key(rule.key, req.get_header_value("X-Tillane-Key"))) {
      logging::warn(kChannelLog, "refused a channel request without the right key");
      return Refusal{403, "Refused: missing or wrong channel key"};
    }
    if (channel && req.method != "POST") return Refusal{405, "Refused: channel requests use POST"};
  }
  return std::nullopt;
}

}  // namespace tillane::shell
