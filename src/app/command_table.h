// The command table: the back end's only entry point from the interface.
// It matches a command name byte for byte, decodes the arguments before any
// session check, runs the command and answers exactly once with the result or
// a failure value: the {code, message} record of an AppError, or a plain text
// for an unknown name or undecodable arguments.
//
// Main commands run one at a time in arrival order on the command lane; task
// commands run on a worker pool made when first needed. The table itself is
// filled once at start-up and then only read, so it is safe from any thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/app_state.h"
#include "base/json.h"
#include "app/lanes.h"

namespace tillane {

// The answer of one request: ok with the result, or a failure value.
struct Reply {
  bool ok = false;
  Json value;
};
using ReplyFn = std::function<void(Reply)>;

enum class RunMode { Main, Task };

// Where commands take the shared state from. Set once by the set-up step;
// commands that arrive earlier wait for it.
class StateRegistry {
 public:
  void set(std::shared_ptr<AppState> s);
  AppState& wait();
  std::shared_ptr<AppState> get() const;  // null before set-up

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::shared_ptr<AppState> state_;
};

class CommandTable {
 public:
  using Fn = std::function<Json(AppState&, const Args&)>;
  using StatelessFn = std::function<Json(const Args&)>;

  explicit CommandTable(StateRegistry& registry);

  void add(std::string name, Fn fn, RunMode mode = RunMode::Main);
  // A command that takes no shared state (list_printers, import_template).
  void add_stateless(std::string name, StatelessFn fn);

  bool contains(std::string_view name) const;
  std::vector<std::string> names() const;

  // Routes one request: unknown names are answered at once, main commands go
  // to the command lane, task commands to the pool. `reply` is called once.
  void handle(std::string name, Json args, ReplyFn reply);

  // Runs a command on the calling thread and returns its answer.
  Reply call(std::string_view name, const Json& args);

  CommandLane& lane() { return lane_; }
  // Stops the command lane and the task pool: queued commands still run (and
  // fail at once where they need the database of a closing state); false
  // when a command was still running at the deadline.
  [[nodiscard]] bool stop_within(std::chrono::steady_clock::time_point deadline);

 private:
  struct Entry {
    Fn fn;
    StatelessFn stateless;
    RunMode mode = RunMode::Main;
  };
  Reply run(const std::string& name, const Entry& e, const Json& args);

  StateRegistry& registry_;
  std::unordered_map<std::string, Entry> entries_;
  CommandLane lane_;
  LazyPool pool_;
};

// The record an AppError is sent as: {"code": …, "message": …}.
Json error_record(const AppError& e);
// The failure text for a name the table does not hold.
std::string not_found_text(std::string_view name);
// The failure text for a request that arrives after the lanes have stopped.
std::string stopping_text(std::string_view name);

// Writes a reply as JSON text. If the value cannot be written (text that is not
// UTF-8), the reply becomes a failure holding the writer's description.
struct EncodedReply {
  bool ok;
  std::string body;
};
EncodedReply encode_reply(const Reply& r);

}  // namespace tillane
