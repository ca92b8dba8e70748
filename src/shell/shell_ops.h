// The shell's own operations that the interface may call over the channel
// (POST /shell/{module}/{operation}). Each module registers a handler; a call
// runs only when the application context's grant lists the operation, and
// every other one is refused with a plain text. The grant names the window
// "main", the only window; pages are served only to that window (or to a
// browser in serve mode), so the caller is always it.
//
// Handlers run on the channel's request threads and may block (dialogs wait
// for the user). Registration happens once at start-up, before serving.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/command_table.h"
#include "shell/context.h"

namespace tillane::shell {

// Sends one progress event to the caller; false when the caller has gone.
using EventSink = std::function<bool(const Json& event)>;

struct ShellCall {
  std::string_view operation;
  const Json& args;
  const EventSink& emit;
};

using ShellHandler = std::function<Reply(const ShellCall&)>;

class ShellOps {
 public:
  explicit ShellOps(const AppContext& ctx) : ctx_(ctx) {}

  // Adds the handler of one module; the order of registration is kept.
  void register_module(std::string module, ShellHandler handler, std::vector<std::string> streaming = {});
  const std::vector<std::string>& modules() const { return order_; }

  // The text a refused operation is answered with.
  static std::string refusal_text(std::string_view module, std::string_view operation);

  bool allowed(std::string_view module, std::string_view operation) const;
  // Whether the operation answers as a stream of events.
  bool streams(std::string_view module, std::string_view operation) const;
  // Runs an allowed operation, or answers with the refusal text.
  Reply call(std::string_view module, std::string_view operation, const Json& args, const EventSink& emit) const;

 private:
  struct Module {
    ShellHandler handler;
    std::vector<std::string> streaming;
  };
  const AppContext& ctx_;
  std::map<std::string, Module, std::less<>> modules_;
  std::vector<std::string> order_;
};

}  // namespace tillane::shell
