#include "shell/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <linux/close_range.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/error_log.h"
#include "app/command_table.h"
#include "app/setup.h"
#include "shell/channel.h"
#include "shell/context.h"
#include "shell/key.h"
#include "app/log.h"
#include "shell/modules.h"
#include "shell/updater.h"
#include "shell/window.h"

namespace tillane::shell {

namespace {
constexpr const char* kTarget = "tillane::shell";

[[noreturn]] void fail_setup(const std::exception& e) {
  std::string text = std::string("Failed to setup app: ") + e.what();
  logging::error(kTarget, text);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(101);
}

void run_setup(StateRegistry& registry, const Wiring& wiring) {
  try {
    auto state = setup_app();
    if (wiring.start_services) wiring.start_services(*state);
    registry.set(std::move(state));
  } catch (const std::exception& e) {
    fail_setup(e);
  }
}

std::filesystem::path self_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

UpdaterConfig production_updater(const AppContext& ctx, const std::filesystem::path& exe) {
  UpdaterConfig c;
  c.endpoint = ctx.updater.endpoint;
  c.pubkey = ctx.updater.pubkey;
  c.platform = ctx.updater.platform;
  c.current_version = ctx.version;
  c.target = exe;
  return c;
}

// The window's page address carries the port, and local storage belongs to
// that address, so the window keeps the port of its first run when it can.
int bind_window_port(ChannelServer& server, const std::filesystem::path& web_dir) {
  auto file = web_dir / "channel-port";
  int remembered = 0;
  if (!web_dir.empty()) {
    std::ifstream in(file);
    in >> remembered;
  }
  if (remembered > 1024 && remembered < 65536) {
    try {
      return server.bind(remembered);
    } catch (const std::exception&) {
      logging::warn(kTarget, "the window's usual port is taken; local storage starts afresh on a new port");
    }
  }
  int port = server.bind(0);
  if (!web_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(web_dir, ec);
    std::ofstream(file) << port << "\n";
  }
  return port;
}

[[noreturn]] void reexec(char** argv, const std::filesystem::path& exe) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(exe.c_str(), argv);
  std::fprintf(stderr, "error while running Tillane: could not restart: %s\n", std::strerror(errno));
  std::_Exit(1);
}

int g_stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  char b = 1;
  [[maybe_unused]] auto n = ::write(g_stop_pipe[1], &b, 1);
}

bool install_stop_handler() {
  if (::pipe2(g_stop_pipe, O_CLOEXEC) != 0) return false;
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

void wait_for_stop() {
  char b;
  while (::read(g_stop_pipe[0], &b, 1) < 0 && errno == EINTR) {
  }
}

// At its end the program waits this long for the commands under way. A task
// stops at its next step (the import between two batches, the restore
// between two copy steps) and rolls that step back.
constexpr auto kStopGrace = std::chrono::milliseconds(1400);
// And this long, from the same moment, for everything else (closing the
// database writes its journal back into the file). Whatever still runs then
// is cut off with the process; SQLite rolls an unfinished transaction back
// when the database is next opened.
constexpr auto kStopLimit = std::chrono::milliseconds(1800);

[[noreturn]] void end_now() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

// Ends the process at `when` unless it has ended by then. Without memory
// for the thread that waits, the commands' own deadline has to do.
void end_at(std::chrono::steady_clock::time_point when) {
  try {
    std::thread([when] {
      std::this_thread::sleep_until(when);
      end_now();
    }).detach();
  } catch (const std::exception& e) {
    logging::warn(kTarget, std::string("no deadline for the end of the program: ") + e.what());
  }
}

// The program is ending: closes the state to new database work, stops the
// channel and waits for the command lane and the task pool. False when a
// command was still running at the grace deadline.
bool finish_commands(StateRegistry& registry, ChannelServer& server, CommandTable& table) {
  const auto now = std::chrono::steady_clock::now();
  end_at(now + kStopLimit);
  if (auto state = registry.get()) state->begin_closing();
  server.stop();
  if (table.stop_within(now + kStopGrace)) return true;
  logging::warn(kTarget, "a command was still running as Tillane closed; its unfinished work is rolled back");
  return false;
}

int fail_run(const std::string& cause) {
  logging::error(kTarget, "error while running Tillane: " + cause);
  std::fprintf(stderr, "error while running Tillane: %s\n", cause.c_str());
  return 1;
}
}  // namespace

RunOptions parse_run_options(int argc, char** argv) {
  RunOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--serve") {
      o.serve = true;
    } else if (a == "--port" || a.starts_with("--port=")) {
      std::string v = a == "--port" ? (i + 1 < argc ? argv[++i] : "") : std::string(a.substr(7));
      int port = 0;
      try {
        size_t used = 0;
        port = std::stoi(v, &used);
        if (used != v.size()) port = 0;
      } catch (const std::exception&) {
        port = 0;
      }
      if (port < 1 || port > 65535) throw std::invalid_argument("--port needs a port number from 1 to 65535");
      o.port = port;
    } else {
      throw std::invalid_argument("unknown option " + std::string(a));
    }
  }
  if (o.port && !o.serve) throw std::invalid_argument("--port is used only with --serve");
  return o;
}

int run_app(int argc, char** argv, const Wiring& wiring, const RunHooks& hooks) {
  // GTK takes its own options (--display …) out of argv first.
  bool serve = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--serve") serve = true;
  std::vector<char*> saved_argv(argv, argv + argc + 1);
  bool have_display = false;
  std::string display_error;
  if (!serve) {
    GError* err = nullptr;
    // The window's class and application id: the desktop matches them to
    // the installed entry and its icon.
    g_set_prgname(kAppIdentifier);
    have_display = gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &err);
    if (!have_display) {
      const char* d = std::getenv("DISPLAY");
      const char* w = std::getenv("WAYLAND_DISPLAY");
      if ((!d || !*d) && (!w || !*w))
        display_error = "no display is available (DISPLAY and WAYLAND_DISPLAY are not set); use --serve to run without a window";
      else
        display_error = err && err->message && *err->message ? err->message : "cannot open the display";
      if (err) g_error_free(err);
    }
  }
  RunOptions opt;
  try {
    opt = parse_run_options(argc, argv);
  } catch (const std::exception& e) {
    return fail_run(e.what());
  }
  if (!opt.serve && !have_display) return fail_run(display_error);

  std::string key;
  try {
    key = make_channel_key();
  } catch (const std::exception& e) {
    return fail_run(e.what());
  }

  // Serve mode ends on SIGINT or SIGTERM; whichever thread takes the signal,
  // the handler only wakes the main thread through a pipe.
  if (opt.serve && !install_stop_handler()) return fail_run("cannot watch for the stop signals");

  const AppContext& ctx = app_context();
  const auto exe = self_path();

  // The shell's modules in their order, then the logging service.
  ShellEnv env{ctx, opt.serve};
  ShellOps ops(ctx);
  Updater updater(production_updater(ctx, exe));
  env.updater = &updater;
  register_shell_modules(ops, env);
  // Said after serve mode's first line, which must come first.
  std::string log_problem;
  try {
    if (!logging::init(logging::default_log_dir()))
      log_problem = "the log folder cannot be made; logging to standard output only";
  } catch (const std::exception& e) {
    log_problem = std::string("no log folder: ") + e.what();
  }

  // The command table; its commands wait for the set-up step's state.
  StateRegistry registry;
  CommandTable table(registry);
  if (wiring.register_commands) wiring.register_commands(table);

  ChannelServer server(table, ops, key);

  if (opt.serve) {
    try {
      server.bind(opt.port);
      server.start();
    } catch (const std::exception& e) {
      return fail_run(e.what());
    }
    std::cout << serve_line(server.port(), key) << std::endl;
    if (!log_problem.empty()) logging::warn(kTarget, log_problem);
    run_setup(registry, wiring);
    wait_for_stop();
    if (!finish_commands(registry, server, table)) end_now();
    return 0;
  }

  if (!log_problem.empty()) logging::warn(kTarget, log_problem);
  std::optional<DevServer> dev;
  try {
    dev = dev_server_from(std::getenv("TILLANE_DEV_SERVER"), dev_server_allowed());
  } catch (const std::exception& e) {
    return fail_run(e.what());
  }
  std::filesystem::path web_dir;
  try {
    web_dir = resolve_data_dir() / "webview";
  } catch (const std::exception& e) {
    logging::warn(kTarget, std::string("the web view keeps nothing between runs: ") + e.what());
  }
  try {
    if (dev)
      server.bind(dev->channel_port());
    else
      bind_window_port(server, web_dir);
    server.start();
  } catch (const std::exception& e) {
    return fail_run(e.what());
  }

  WindowOptions wo;
  wo.key = key;
  wo.base_url = dev ? dev->page_url() : server.base_url();
  if (dev) logging::warn(kTarget, "the window loads the interface from the development server at " + wo.base_url);
  wo.web_data_dir = web_dir;
#ifdef TILLANE_DEVTOOLS
  wo.developer_tools = true;
#endif
  MainWindow* window_ptr = nullptr;
  if (hooks.on_probe) {
    wo.probe_script = hooks.probe_script;
    wo.on_probe = [&hooks, &window_ptr](const std::string& answer) {
      hooks.on_probe(answer);
      if (window_ptr) window_ptr->close();
    };
  }
  MainWindow window(ctx.main_window, std::move(wo));
  window_ptr = &window;
  env.window = &window;
  window.create();

  // The window is up and loading; the set-up step runs on the GUI thread as
  // the event loop's first job, and early commands wait for it.
  post_to_gui([&registry, &wiring] { run_setup(registry, wiring); });
  // SIGTERM and SIGINT end the window's event loop, as closing the window does.
  for (int sig : {SIGTERM, SIGINT})
    g_unix_signal_add(sig, +[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  gtk_main();

  mark_gui_ended();
  env.window = nullptr;
  const bool finished = finish_commands(registry, server, table);
  if (window.restart_requested()) reexec(saved_argv.data(), exe);
  if (!finished) end_now();
  return 0;
}

}  // namespace tillane::shell
