// What the shell operations need of the desktop window. The GTK window
// implements it; serve mode has none, and then the window operations do
// nothing. Every method may be called from any thread: the implementation
// runs the work on the GUI thread and waits for it where a result is needed.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tillane::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
  std::optional<std::string> default_path;  // a folder to start in, or a file name / path to propose
  bool directory = false;                   // open dialog: choose a folder
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  virtual void start_dragging() = 0;
  // The chosen path, or nothing when the dialog was cancelled.
  virtual std::optional<std::string> open_dialog(const DialogOptions& options) = 0;
  virtual std::optional<std::string> save_dialog(const DialogOptions& options) = 0;
  // Puts text on the system clipboard.
  virtual void set_clipboard_text(const std::string& text) = 0;
  // Opens an address in the system's default application (already checked).
  virtual void open_uri(const std::string& uri) = 0;
  // Ends the event loop and starts the program again.
  virtual void restart() = 0;
};

}  // namespace tillane::shell
