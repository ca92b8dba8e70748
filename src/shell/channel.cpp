#include "shell/channel.h"

#include <httplib.h>

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include "shell/context.h"
#include "shell/embedded.h"
#include "shell/key.h"
#include "app/log.h"

namespace tillane::shell {

namespace {
constexpr const char* kTarget = "tillane::shell::channel";
using Clock = std::chrono::steady_clock;

// A refused request's connection reads and drops what the client still sends
// for at most this long (and this much), so that a client that writes its
// whole body before it reads sees the answer instead of a reset.
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr size_t kDrainBytes = 2 * kMaxBodyBytes;
// How long a worker waits on a connection for its next request before the
// connection goes back to the gate.
constexpr auto kLinger = std::chrono::microseconds(1500);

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

// Position just past the empty line that ends a request's head, or 0 while
// the head is incomplete. Lines end with CRLF or a bare LF.
size_t head_end(std::string_view b) {
  for (size_t i = b.find('\n'); i != std::string_view::npos; i = b.find('\n', i + 1)) {
    if (i + 1 < b.size() && b[i + 1] == '\n') return i + 2;
    if (i + 2 < b.size() && b[i + 1] == '\r' && b[i + 2] == '\n') return i + 3;
  }
  return 0;
}

// What the raw head says about the body and the origin. The library drops a
// header with an empty value and keeps only one of two Content-Lengths, so
// these are read from the bytes as they came.
struct RawHead {
  bool has_origin = false;
  std::string origin;
  bool chunked = false;
  bool has_length = false;
  uint64_t length = 0;
  const char* framing_error = nullptr;
};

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

}  // namespace

// One connection between requests: its socket and the bytes received but not
// yet used (the head of the next request, perhaps part of its body).
struct Conn {
  int fd = -1;
  std::string buf;
  Clock::time_point deadline;
  uint64_t order = 0;
  bool draining = false;
  size_t drained = 0;
  ~Conn() {
    if (fd >= 0) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }
};
using ConnPtr = std::unique_ptr<Conn>;

namespace {

// The exchange under way on this worker thread.
struct Exchange {
  std::string_view head;
  bool checked = false;    // the admission check ran
  bool has_body = false;   // the head announces a body
  bool chunked = false;    // its length is not known before it arrives
  uint64_t length = 0;     // the announced length
  bool body_read = false;  // a handler read all of it
  bool close = false;      // close the connection after the answer
};
thread_local Exchange* t_exchange = nullptr;

Exchange& exchange() {
  static thread_local Exchange none;
  return t_exchange ? *t_exchange : none;
}

// Waits until the socket is ready for `events`, the deadline passes or the
// channel stops. True only when ready.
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

// The library's view of one request on a connection: the bytes the gate read
// first, then the socket itself, every wait bounded.
class ConnStream final : public httplib::Stream {
 public:
  ConnStream(Conn& c, int stop_fd, Clock::time_point read_deadline, std::chrono::milliseconds write_timeout)
      : c_(c), stop_fd_(stop_fd), read_deadline_(read_deadline), write_timeout_(write_timeout) {}

  bool is_readable() const override {
    return pos_ < c_.buf.size() || wait_ready(c_.fd, POLLIN, stop_fd_, read_deadline_);
  }
  bool is_writable() const override { return wait_ready(c_.fd, POLLOUT, stop_fd_, Clock::now() + write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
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

  ssize_t write(const char* ptr, size_t size) override {
    auto deadline = Clock::now() + write_timeout_;
    for (;;) {
      ssize_t n = ::send(c_.fd, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!wait_ready(c_.fd, POLLOUT, stop_fd_, deadline)) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return c_.fd; }

  size_t consumed() const { return pos_; }

 private:
  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ip.clear();
    port = -1;
    if (get(c_.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text)) ip = text;
    port = ntohs(a.sin_port);
  }

  Conn& c_;
  int stop_fd_;
  Clock::time_point read_deadline_;
  std::chrono::milliseconds write_timeout_;
  size_t pos_ = 0;
};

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

// Holds every connection that is between requests, reads heads without
// blocking, and passes connections with a complete head to the workers.
class ConnectionGate {
 public:
  using Serve = std::function<void(ConnPtr)>;

  ConnectionGate(const ChannelLimits& limits, Serve serve)
      : limits_(limits), serve_(std::move(serve)),
        wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        stop_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wake_fd_ < 0 || stop_fd_ < 0) throw std::runtime_error("cannot make the channel's wake-up descriptors");
  }
  ~ConnectionGate() {
    signal_stop();
    join();
    ::close(wake_fd_);
    ::close(stop_fd_);
  }

  void set_csp(std::string csp) { csp_ = std::move(csp); }

  void start() {
    poller_ = std::thread([this] { poll_loop(); });
    for (unsigned i = 0; i < std::max(1u, limits_.workers); ++i) workers_.emplace_back([this] { work_loop(); });
  }

  int stop_fd() const { return stop_fd_; }
  bool stopping() const { return stopping_; }

  void signal_stop() {
    {
      std::lock_guard g(mu_);
      if (stopping_) return;
      stopping_ = true;
    }
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
    ready_cv_.notify_all();
  }

  void join() {
    if (poller_.joinable()) poller_.join();
    for (auto& t : workers_)
      if (t.joinable()) t.join();
    workers_.clear();
    std::lock_guard g(mu_);
    incoming_.clear();
    ready_.clear();
  }

  // A new connection, or one back from a worker to wait for its next request.
  void admit(ConnPtr c) {
    auto now = Clock::now();
    c->deadline = now + (c->buf.empty() ? limits_.idle_timeout : limits_.head_timeout);
    hand_in(std::move(c));
  }
  // A refused request's connection: drop what still comes, then close.
  void drain(ConnPtr c) {
    ::shutdown(c->fd, SHUT_WR);
    c->draining = true;
    c->buf.clear();
    c->deadline = Clock::now() + kDrainTime;
    hand_in(std::move(c));
  }

 private:
  void hand_in(ConnPtr c) {
    {
      std::lock_guard g(mu_);
      if (stopping_) return;  // closed on the way out
      c->order = ++order_;
      incoming_.push_back(std::move(c));
    }
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  }

  void to_workers(ConnPtr c) {
    {
      std::lock_guard g(mu_);
      ready_.push_back(std::move(c));
    }
    ready_cv_.notify_one();
  }

  void work_loop() {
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

  void send_raw(Conn& c, int status, const char* reason, const std::string& text) {
    std::string a = raw_answer(status, reason, text, csp_);
    [[maybe_unused]] auto n = ::send(c.fd, a.data(), a.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }

  // Reads what has arrived; true when the connection is done with (closed,
  // handed on or refused).
  bool on_readable(ConnPtr& c, Clock::time_point now) {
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

  void poll_loop() {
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
        logging::error(kTarget, std::string("waiting on connections failed: ") + std::strerror(errno));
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

  const ChannelLimits& limits_;
  Serve serve_;
  std::string csp_;
  int wake_fd_;
  int stop_fd_;
  std::mutex mu_;
  bool stopping_ = false;
  uint64_t order_ = 0;
  std::vector<ConnPtr> incoming_;
  std::deque<ConnPtr> ready_;
  std::condition_variable ready_cv_;
  std::thread poller_;
  std::vector<std::thread> workers_;
};

// The library's server with its connection handling replaced: accepted
// sockets go to the gate, and each request with a complete head is served by
// serve_one on a worker.
class ChannelHttp final : public httplib::Server {
 public:
  explicit ChannelHttp(ConnectionGate* gate) : gate_(gate) {
    new_task_queue = [] { return new AdmitInline(); };
  }
  bool serve_one(httplib::Stream& strm, bool close_connection, bool& connection_closed) {
    return process_request(strm, close_connection, connection_closed, nullptr);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    auto c = std::make_unique<Conn>();
    c->fd = sock;
    gate_->admit(std::move(c));
    return true;
  }
  ConnectionGate* gate_;
};

// The turns of large bodies.
class BodySlots {
 public:
  explicit BodySlots(unsigned n) : free_(std::max(1u, n)) {}
  // Waits for a slot until the deadline or until the channel stops; true
  // with a slot, which give() returns.
  bool take(Clock::time_point deadline, const std::atomic<bool>& stopping) {
    std::unique_lock l(mu_);
    while (free_ == 0) {
      if (stopping || Clock::now() >= deadline) return false;
      cv_.wait_for(l, std::chrono::milliseconds(50));
    }
    --free_;
    return true;
  }
  void give() {
    {
      std::lock_guard g(mu_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  unsigned free_;
};

namespace {

// A large body's slot, held until the answer is made.
class SlotHold {
 public:
  SlotHold() = default;
  void hold(BodySlots* s) { s_ = s; }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
  ~SlotHold() {
    if (!s_) return;
    // A large body leaves many small blocks free; hand their pages back.
    malloc_trim(0);
    s_->give();
  }

 private:
  BodySlots* s_ = nullptr;
};

void plain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

// Answers and closes the connection afterwards.
void refuse(httplib::Response& res, int status, const std::string& text) {
  plain(res, status, text);
  exchange().close = true;
}

void json_answer(httplib::Response& res, const Reply& r) {
  auto enc = encode_reply(r);
  res.status = enc.ok ? 200 : 400;
  res.set_content(enc.body, "application/json");
}

constexpr const char* kNoMemory = "Refused: not enough memory for this request";

// A large body waits here for its turn; otherwise answers 503 and returns false.
bool take_slot(BodySlots& slots, const ChannelLimits& limits, const std::atomic<bool>& stopping,
               httplib::Response& res, SlotHold& slot) {
  const Exchange& ex = exchange();
  if (!ex.chunked && ex.length <= kLargeBodyBytes) return true;
  if (!slots.take(Clock::now() + limits.large_body_wait, stopping)) {
    refuse(res, 503, "Refused: too many large requests at once; try again");
    return false;
  }
  slot.hold(&slots);
  return true;
}

// Reads the whole body, up to kMaxBodyBytes however it is sent; otherwise
// answers and returns false.
bool read_body(const httplib::ContentReader& reader, httplib::Response& res, std::string& body) {
  bool too_large = false;
  bool no_memory = false;
  try {
    // One block of the announced size: appending would double it as it grows.
    if (!exchange().chunked && exchange().length <= kMaxBodyBytes) body.reserve(exchange().length);
  } catch (const std::bad_alloc&) {
    refuse(res, 503, kNoMemory);
    return false;
  }
  bool ok = reader([&](const char* data, size_t n) {
    if (n > kMaxBodyBytes - body.size()) {
      too_large = true;
      return false;
    }
    try {
      body.append(data, n);
    } catch (const std::bad_alloc&) {
      no_memory = true;
      return false;
    }
    return true;
  });
  if (no_memory) {
    std::string().swap(body);
    refuse(res, 503, kNoMemory);
    return false;
  }
  if (too_large) {
    refuse(res, 413, "Refused: the body is too large");
    return false;
  }
  if (!ok) {
    refuse(res, 400, "Refused: the body did not arrive whole");
    return false;
  }
  exchange().body_read = true;
  return true;
}

// Parses a body as one JSON object of arguments, or answers 400 (503 when
// memory runs out). The body's memory is given back either way.
bool read_args(std::string& body, httplib::Response& res, Json& out) {
  try {
    out = parse_strict(body);
  } catch (const std::bad_alloc&) {
    std::string().swap(body);
    json_answer(res, {false, Json(std::string(kNoMemory))});
    res.status = 503;
    return false;
  } catch (const JsonRefusal& e) {
    std::string().swap(body);
    json_answer(res, {false, Json("Refused: " + std::string(e.what()))});
    return false;
  } catch (const std::exception& e) {
    std::string().swap(body);
    json_answer(res, {false, Json("Refused: the body is not JSON: " + std::string(e.what()))});
    return false;
  }
  std::string().swap(body);
  if (!out.is_object()) {
    json_answer(res, {false, Json(std::string("Refused: the arguments must be a JSON object"))});
    return false;
  }
  return true;
}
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
      t_exchange = &ex;
      bool ok = server_->serve_one(strm, stopping_, client_closes);
      t_exchange = nullptr;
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

void ChannelServer::install_routes() {
  auto& s = *server_;
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const std::string origin = "http://" + host;
  const std::string csp = content_security_policy(port_);
  gate_->set_csp(csp);

  s.set_payload_max_length(kMaxBodyBytes);
  s.set_keep_alive_max_count(1000);
  s.set_keep_alive_timeout(std::max<time_t>(1, limits_.idle_timeout.count() / 1000));
  s.set_default_headers({{"Content-Security-Policy", csp},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Cache-Control", "no-store"},
                         {"Referrer-Policy", "no-referrer"}});

  // Every request is admitted here, after its head and before its body: a
  // refused request is answered at once and its connection closed.
  s.set_pre_routing_handler([this, host, origin](const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    Exchange& ex = exchange();
    ex.checked = true;
    // Answers go uncompressed: on loopback, compressing every file and answer
    // costs far more time than the bytes it saves (the library would otherwise
    // use its strongest brotli setting for each response).
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");

    RawHead raw = read_raw_head(ex.head);
    ex.has_body = raw.chunked || raw.length > 0;
    ex.chunked = raw.chunked;
    ex.length = raw.length;
    if (raw.framing_error) {
      refuse(res, 400, raw.framing_error);
      return R::Handled;
    }
    // The library reads a header value only up to a NUL, so "key\0anything"
    // would pass as the key.
    if (ex.head.find('\0') != std::string_view::npos) {
      refuse(res, 400, "Refused: a NUL byte in the request head");
      return R::Handled;
    }
    if (req.get_header_value("Host") != host) {
      logging::warn(kTarget, "refused a request with a foreign Host header");
      refuse(res, 403, "Refused: the Host header does not name this server");
      return R::Handled;
    }
    if (raw.has_origin && raw.origin != origin) {
      logging::warn(kTarget, "refused a request from a foreign origin");
      refuse(res, 403, "Refused: the request comes from another origin");
      return R::Handled;
    }
    const bool reads = req.method == "GET" || req.method == "HEAD";
    const bool channel = req.path.starts_with("/ipc/") || req.path.starts_with("/shell/");
    if (channel || !reads) {
      if (!same_key(key_, req.get_header_value("X-Tillane-Key"))) {
        logging::warn(kTarget, "refused a channel request without the right key");
        refuse(res, 403, "Refused: missing or wrong channel key");
        return R::Handled;
      }
      if (channel && req.method != "POST") {
        refuse(res, 405, "Refused: channel requests use POST");
        return R::Handled;
      }
    }
    if ((req.method == "POST" || req.method == "PUT" || req.method == "PATCH") && !raw.chunked && !raw.has_length) {
      refuse(res, 411, "Refused: the request must give its body's length");
      return R::Handled;
    }
    if (raw.length > kMaxBodyBytes) {
      refuse(res, 413, "Refused: the body is too large");
      return R::Handled;
    }
    // The library reads form bodies only through a reader of parts, which
    // the channel has none of: every body here is JSON.
    const std::string type_header = req.get_header_value("Content-Type");
    std::string_view type = trim_ows(type_header);
    if (type.size() >= 10 && iequals(type.substr(0, 10), "multipart/")) {
      refuse(res, 415, "Refused: the body must be JSON, not a form");
      return R::Handled;
    }
    return R::Unhandled;
  });

  // A connection stays open only when the request was admitted and any body
  // it announced was read whole; the answer says so.
  s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    Exchange& ex = exchange();
    if (!ex.checked || (ex.has_body && !ex.body_read)) ex.close = true;
    if (ex.close && res.get_header_value("Connection") != "close") {
      res.headers.erase("Keep-Alive");
      res.headers.erase("Connection");
      res.set_header("Connection", "close");
    }
  });

  s.Post(R"(/ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
    SlotHold slot;
    if (!take_slot(*large_, limits_, stopping_, res, slot)) return;
    std::string body;
    if (!read_body(reader, res, body)) return;
    Json args;
    if (!read_args(body, res, args)) return;
    // Waiting requests each hold a worker; past the limit the others would
    // have none left for files and shell operations.
    if (waiting_.fetch_add(1) >= std::max(1u, limits_.waiting_commands)) {
      waiting_.fetch_sub(1);
      json_answer(res, {false, Json(std::string("Refused: too many commands are waiting; try again"))});
      res.status = 503;
      return;
    }
    struct Release {
      std::atomic<unsigned>& n;
      ~Release() { n.fetch_sub(1); }
    } release{waiting_};
    // The reply may come from another thread; the promise lives as long as it.
    auto done = std::make_shared<std::promise<Reply>>();
    auto answer = done->get_future();
    table_.handle(req.matches[1].str(), std::move(args), [done](Reply r) { done->set_value(std::move(r)); });
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      if (stopping_) {
        refuse(res, 503, "Refused: Tillane is stopping");
        return;
      }
    }
    json_answer(res, answer.get());
  });

  s.Post(R"(/shell/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
    std::string module = req.matches[1].str(), op = req.matches[2].str();
    SlotHold slot;
    if (!take_slot(*large_, limits_, stopping_, res, slot)) return;
    std::string body;
    if (!read_body(reader, res, body)) return;
    Json args;
    if (!read_args(body, res, args)) return;
    if (!ops_.streams(module, op)) {
      json_answer(res, ops_.call(module, op, args, [](const Json&) { return true; }));
      return;
    }
    res.status = 200;
    res.set_chunked_content_provider(
        "application/x-ndjson", [this, module, op, args](size_t, httplib::DataSink& sink) {
          EventSink emit = [&sink](const Json& event) {
            std::string line = event.dump() + "\n";
            return sink.is_writable() && sink.write(line.data(), line.size());
          };
          Reply r = ops_.call(module, op, args, emit);
          Json last = Json::object();
          last["ok"] = r.ok;
          last["value"] = r.value;
          std::string line = last.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
          if (sink.is_writable()) sink.write(line.data(), line.size());
          sink.done();
          return true;
        });
  });

  s.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    const EmbeddedFile* f = find_embedded_file(req.path == "/" ? "/index.html" : req.path);
    if (!f) {
      plain(res, 404, "Not found");
      return;
    }
    res.status = 200;
    res.set_content(f->bytes.data(), f->bytes.size(), std::string(f->content_type).c_str());
  });

  // Other paths and methods: nothing there, and no body is read.
  auto elsewhere = [](const httplib::Request&, httplib::Response& res) { plain(res, 404, "Not found"); };
  auto elsewhere_body = [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
    plain(res, 404, "Not found");
  };
  s.Post(R"(/.*)", elsewhere_body);
  s.Put(R"(/.*)", elsewhere_body);
  s.Patch(R"(/.*)", elsewhere_body);
  s.Delete(R"(/.*)", elsewhere_body);
  s.Delete(R"(/.*)", elsewhere);
  s.Options(R"(/.*)", elsewhere);

  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      std::string text = res.status == 404   ? "Not found"
                         : res.status == 413 ? "Refused: the body is too large"
                         : res.status == 405 ? "Refused: method not allowed"
                                             : "Refused";
      res.set_content(text, "text/plain; charset=utf-8");
    }
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown failure";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::bad_alloc&) {
      refuse(res, 503, kNoMemory);
      return;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    logging::error(kTarget, "a channel request failed: " + what);
    refuse(res, 500, "The request failed: " + what);
  });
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
