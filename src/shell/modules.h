// The shell's modules behind POST /shell/{module}/{operation}: window, app,
// dialog, clipboard, opener, updater and process. Each is registered into ShellOps by its
// own function; register_shell_modules calls them in the start-up order
// (dialogs, opener, updater, process control after the shell's core modules
// window and app).
//
// The environment is read at call time: `window` is null in serve mode (the
// window operations then do nothing), and serve mode answers the version as
// "dev" and runs no update check.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "shell/context.h"
#include "shell/shell_ops.h"
#include "shell/updater.h"
#include "shell/window_host.h"

namespace tillane::shell {

struct ShellEnv {
  const AppContext& ctx;
  bool serve = false;
  std::atomic<WindowHost*> window{nullptr};
  Updater* updater = nullptr;
};

// Reads the dialog options the interface sends:
// {"title"?, "filters"?: [{"name", "extensions": [..]}], "defaultPath"?, "directory"?}.
// Throws DecodeError.
DialogOptions decode_dialog_options(const Json& args);

void register_window_module(ShellOps& ops, ShellEnv& env);
void register_app_module(ShellOps& ops, ShellEnv& env);
void register_dialog_module(ShellOps& ops, ShellEnv& env);
void register_clipboard_module(ShellOps& ops, ShellEnv& env);
void register_opener_module(ShellOps& ops, ShellEnv& env);
void register_updater_module(ShellOps& ops, ShellEnv& env);
void register_process_module(ShellOps& ops, ShellEnv& env);
// All six in that order.
void register_shell_modules(ShellOps& ops, ShellEnv& env);

}  // namespace tillane::shell
