// The command channel: a loopback HTTP server on 127.0.0.1 that serves the
// embedded interface files by exact path and carries the interface's calls.
//
//   POST /ipc/{command}             body: the arguments object (JSON)
//   POST /shell/{module}/{operation} body: the operation's arguments (JSON)
//   header X-Tillane-Key: {the run's key in hex}
//
// Answers: 200 with the result as JSON, or 400 with the failure value as JSON
// (the {code, message} record or a JSON string with a plain text). A request
// with a missing or wrong key, a Host other than 127.0.0.1:{port}, or an Origin
// other than http://127.0.0.1:{port} gets 403 with a plain text and runs
// nothing. Bodies over kMaxBodyBytes get 413. No CORS headers are ever sent, so
// no other origin can read an answer. Every answer carries the content security
// policy.
//
// Streaming operations (the updater's download_and_install) answer 200 with
// application/x-ndjson: one JSON object per line, the progress events
//   {"event":"Started","data":{"contentLength":N|null}}
//   {"event":"Progress","data":{"chunkLength":N}}
//   {"event":"Finished"}
// and as the last line the outcome {"ok":true,"value":…} or {"ok":false,"value":"text"}.
//
// Requests are served on the server's own thread pool; program commands go to
// the command table, which runs them on its lane and pool.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "app/command_table.h"
#include "shell/shell_ops.h"

namespace httplib {
class Server;
}

namespace tillane::shell {

inline constexpr size_t kMaxBodyBytes = 32u * 1024 * 1024;

class ChannelServer {
 public:
  ChannelServer(CommandTable& table, const ShellOps& ops, std::string key);
  ~ChannelServer();
  ChannelServer(const ChannelServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port). Returns the port; throws
  // std::runtime_error when the port cannot be bound.
  int bind(int port);
  // Serves on a thread of its own until stop().
  void start();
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
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

// The first line serve mode prints.
std::string serve_line(int port, const std::string& key);

}  // namespace tillane::shell
