// The command channel: a loopback HTTP server on 127.0.0.1 that serves the
// embedded interface files by exact path and carries the interface's calls.
//
//   POST /ipc/{command}             body: the arguments object (JSON)
//   POST /shell/{module}/{operation} body: the operation's arguments (JSON)
//   header X-Tillane-Key: {the run's key in hex}
//
// Answers: 200 with the result as JSON, or 400 with the failure value as JSON
// (the {code, message} record or a JSON string with a plain text). A request
// with a Host other than 127.0.0.1:{port}, an Origin header (even an empty
// one) other than http://127.0.0.1:{port}, or, for the channel's paths and
// every method but GET and HEAD, a missing or wrong key gets 403 with a plain
// text and runs nothing. A body over kMaxBodyBytes, however it is sent, gets
// 413; unclear framing (two different Content-Lengths, a length and chunks,
// another transfer coding) or a NUL byte in the head gets 400, a body without
// a length 411, and a form (multipart) body 415. No CORS headers are ever
// sent, so no other origin can read an answer. Every answer carries the
// content security policy.
//
// Memory: a body is read into one block of its announced length and decoded
// within the JSON decoder's budget (a few times the body's size). Bodies over
// kLargeBodyBytes, or chunked ones, are read and decoded `large_bodies` at a
// time; each keeps its slot until its answer is made, and one that finds no
// slot in `large_body_wait` gets 503. A request that memory runs out for is
// refused with 503; the program goes on.
//
// Streaming operations (the updater's download_and_install) answer 200 with
// application/x-ndjson: one JSON object per line, the progress events
//   {"event":"Started","data":{"contentLength":N|null}}
//   {"event":"Progress","data":{"chunkLength":N}}
//   {"event":"Finished"}
// and as the last line the outcome {"ok":true,"value":…} or {"ok":false,"value":"text"}.
//
// Connections: a gate thread waits on every open connection and reads each
// request's head; only a request whose head has fully arrived goes to a
// worker thread. Heads and idle kept-alive connections have short time-outs,
// so slow or idle clients hold no worker. A refused request is answered at
// once, before its body is read, and its connection closed. At most
// `waiting_commands` requests wait on commands at a time (more get 503), so
// the interface's files and shell operations always find a worker. stop()
// ends every connection at once, whatever the clients are doing.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/command_table.h"
#include "shell/shell_ops.h"

namespace tillane::shell {

inline constexpr size_t kMaxBodyBytes = 32u * 1024 * 1024;
// Bodies above this size count against the large-body slots.
inline constexpr size_t kLargeBodyBytes = 1u << 20;
// A request line and headers together.
inline constexpr size_t kMaxHeadBytes = 16u * 1024;

struct ChannelLimits {
  // A connection with no request in this time is closed (also between
  // kept-alive requests).
  std::chrono::milliseconds idle_timeout{5000};
  // A request's head must arrive within this of its first byte.
  std::chrono::milliseconds head_timeout{5000};
  // The rest of a request, its body, once the head is in.
  std::chrono::milliseconds body_timeout{10000};
  // An answer whose writing makes no progress for this long is dropped.
  std::chrono::milliseconds write_timeout{5000};
  unsigned workers = 24;
  unsigned waiting_commands = 16;
  // Large bodies read and decoded at once, and how long one waits for its turn.
  unsigned large_bodies = 2;
  std::chrono::milliseconds large_body_wait{5000};
  // Beyond this many open connections waiting for a request, the oldest is closed.
  size_t open_connections = 512;
};

class ChannelHttp;
class ConnectionGate;
class BodySlots;

class ChannelServer {
 public:
  ChannelServer(CommandTable& table, const ShellOps& ops, std::string key, ChannelLimits limits = {});
  ~ChannelServer();
  ChannelServer(const ChannelServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port). Returns the port; throws
  // std::runtime_error when the port cannot be bound.
  int bind(int port);
  // Serves on threads of its own until stop().
  void start();
  // Closes every connection; requests waiting on a command are answered 503.
  // Safe to call more than once.
  void stop();

  int port() const { return port_; }
  const std::string& key() const { return key_; }
  // http://127.0.0.1:{port}/
  std::string base_url() const;

 private:
  void install_routes();
  CommandTable& table_;
  const ShellOps& ops_;
  std::string key_;
  ChannelLimits limits_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> waiting_{0};
  std::unique_ptr<BodySlots> large_;
  std::unique_ptr<ConnectionGate> gate_;
  std::unique_ptr<ChannelHttp> server_;
  std::thread thread_;
};

// The first line serve mode prints.
std::string serve_line(int port, const std::string& key);

}  // namespace tillane::shell
