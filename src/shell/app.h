// The program's entry point: builds the shell and runs it.
//
// Start-up order: the channel key; the shell modules (dialogs, opener,
// updater, process control) and the logging service; the command table,
// filled by the wiring; the application context; the loopback channel; then
// either the window "main" (GTK, with a display) or serve mode (--serve: no
// window, the address with the key in its fragment printed as the first
// line); and last the set-up step and the wiring's services, after which the
// waiting commands receive the state.
#pragma once
#include <functional>
#include <string>

#include "app/app_state.h"
#include "app/command_table.h"

namespace tillane::shell {

// What the program is made of, handed in by its entry point: the rows of
// the command table, and the services to start on the set-up step's state
// before any command gets it (a failure there ends start-up as a failed
// set-up step does).
struct Wiring {
  std::function<void(CommandTable&)> register_commands;
  std::function<void(AppState&)> start_services;
};

struct RunHooks {
  // Test hook: the window runs probe_script (the body of an async function)
  // in the page once it has loaded and hands its answer to on_probe; the
  // window then closes.
  std::string probe_script;
  std::function<void(const std::string&)> on_probe;
};

// Parsed command line.
struct RunOptions {
  bool serve = false;
  int port = 0;
};
// Throws std::invalid_argument with the text to show.
RunOptions parse_run_options(int argc, char** argv);

// Returns the process's exit code.
int run_app(int argc, char** argv, const Wiring& wiring, const RunHooks& hooks = {});

}  // namespace tillane::shell
