// The channel's connection gate: where connections wait between requests and
// who may send one. One gate thread holds every open connection, reads each
// request's head without blocking and hands a connection whose head has
// fully arrived to a worker thread; slow, idle or surplus connections are
// closed there, never on a worker. check_caller() is the door of every
// request: its Host, its Origin and, for the channel's paths and every write,
// the run's key. Internal to the channel (shell/channel.cpp and its siblings).
//
// Threads: ConnectionGate's queues are guarded by its own mutex; a Conn
// belongs to one thread at a time (the gate's or a worker's), handed over
// through those queues.
#pragma once
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/channel.h"

namespace tillane::shell {

using Clock = std::chrono::steady_clock;
inline constexpr const char* kChannelLog = "tillane::shell::channel";

// One connection between requests: its socket and the bytes received but not
// yet used (the head of the next request, perhaps part of its body).
struct Conn {
  int fd = -1;
  std::string buf;
  Clock::time_point deadline;
  uint64_t order = 0;
  bool draining = false;
  size_t drained = 0;
  ~Conn();
};
using ConnPtr = std::unique_ptr<Conn>;

// Position just past the empty line that ends a request's head, or 0 while
// the head is incomplete. Lines end with CRLF or a bare LF.
size_t head_end(std::string_view b);

// Waits until the socket is ready for `events`, the deadline passes or the
// channel stops. True only when ready.
bool wait_ready(int fd, short events, int stop_fd, Clock::time_point deadline);

// The library's view of one request on a connection: the bytes the gate read
// first, then the socket itself, every wait bounded.
class ConnStream final : public httplib::Stream {
 public:
  ConnStream(Conn& c, int stop_fd, Clock::time_point read_deadline, std::chrono::milliseconds write_timeout)
      : c_(c), stop_fd_(stop_fd), read_deadline_(read_deadline), write_timeout_(write_timeout) {}

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return c_.fd; }

  // Bytes of the gate's buffer the library has read.
  size_t consumed() const { return pos_; }

 private:
  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const;

  Conn& c_;
  int stop_fd_;
  Clock::time_point read_deadline_;
  std::chrono::milliseconds write_timeout_;
  size_t pos_ = 0;
};

// Holds every connection that is between requests, reads heads without
// blocking, and passes connections with a complete head to the workers.
class ConnectionGate {
 public:
  using Serve = std::function<void(ConnPtr)>;

  ConnectionGate(const ChannelLimits& limits, Serve serve);
  ~ConnectionGate();

  // The policy sent with the gate's own refusals (408, 431).
  void set_csp(std::string csp) { csp_ = std::move(csp); }

  void start();
  int stop_fd() const { return stop_fd_; }
  void signal_stop();
  void join();

  // A new connection, or one back from a worker to wait for its next request.
  void admit(ConnPtr c);
  // A refused request's connection: drop what still comes, then close.
  void drain(ConnPtr c);

 private:
  void hand_in(ConnPtr c);
  void to_workers(ConnPtr c);
  void work_loop();
  void send_raw(Conn& c, int status, const char* reason, const std::string& text);
  bool on_readable(ConnPtr& c, Clock::time_point now);
  void poll_loop();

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
  explicit ChannelHttp(ConnectionGate* gate);
  bool serve_one(httplib::Stream& strm, bool close_connection, bool& connection_closed) {
    return process_request(strm, close_connection, connection_closed, nullptr);
  }

 private:
  bool process_and_close_socket(socket_t sock) override;
  ConnectionGate* gate_;
};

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
RawHead read_raw_head(std::string_view head);

// A request turned away: its status and plain text.
struct Refusal {
  int status = 403;
  std::string text;
};

// Who may call this server: its own Host and Origin, and the run's key.
struct CallerRule {
  std::string host;    // 127.0.0.1:{port}
  std::string origin;  // http://127.0.0.1:{port}
  std::string key;
};

// The Host, the Origin (even an empty one), and for the channel's paths and
// every method but GET and HEAD the key; channel paths take only POST.
std::optional<Refusal> check_caller(const httplib::Request& req, const RawHead& raw, const CallerRule& rule);

// ASCII case-insensitive equality; the optional white space around a header value removed.
bool iequals(std::string_view a, std::string_view b);
std::string_view trim_ows(std::string_view s);

}  // namespace tillane::shell
