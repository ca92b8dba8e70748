// The desktop window "main": a frameless GTK 3 window holding one WebKitGTK
// web view that loads the interface from the channel. The bridge object
// window.__TILLANE__ = {key, desktop: true} and the opener's link rule are
// injected at document start, only into pages of the channel's own address.
// The web view keeps its local storage under the data folder, never navigates
// away from the channel (a dropped file included) and binds no keys itself.
//
// Create, load and every GTK call happen on the GUI thread; the WindowHost
// methods may be called from any thread and hop onto it.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/context.h"
#include "shell/window_host.h"

namespace tillane::shell {

struct WindowOptions {
  std::string key;
  std::string base_url;                   // http://127.0.0.1:{port}/
  std::filesystem::path web_data_dir;     // empty: nothing kept between runs
  bool developer_tools = false;
  // Test hook: once the page has loaded, the body of an async function run
  // in the page; its answer (text) goes to on_probe.
  std::string probe_script;
  std::function<void(const std::string&)> on_probe;
};

class MainWindow : public WindowHost {
 public:
  MainWindow(const WindowConfig& config, WindowOptions options);
  ~MainWindow() override;

  // GUI thread: builds the window and the web view, shows it, loads the page.
  void create();
  bool restart_requested() const { return restart_; }

  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  void start_dragging() override;
  std::optional<std::string> open_dialog(const DialogOptions& options) override;
  std::optional<std::string> save_dialog(const DialogOptions& options) override;
  void set_clipboard_text(const std::string& text) override;
  void open_uri(const std::string& uri) override;
  void restart() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> restart_{false};
};

// Queues fn on the GUI thread without waiting.
void post_to_gui(std::function<void()> fn);
// Called once the event loop has ended: waits for GUI work give up.
void mark_gui_ended();

}  // namespace tillane::shell
