#include "shell/modules.h"

#include "app/log.h"
#include "shell/opener.h"

namespace tillane::shell {

namespace {
constexpr const char* kUpdaterTarget = "tillane::shell::updater";

Reply ok(Json v = nullptr) { return {true, std::move(v)}; }
Reply fail(std::string text) { return {false, Json(std::move(text))}; }
Reply unknown(std::string_view module, const ShellCall& c) {
  return fail(ShellOps::refusal_text(module, c.operation));
}
}  // namespace

DialogOptions decode_dialog_options(const Json& args) {
  RecordReader r(args, "dialog options", {"title", "filters", "defaultPath", "directory"}, false);
  DialogOptions o;
  o.title = r.opt_text("title");
  o.default_path = r.opt_text("defaultPath");
  o.directory = r.boolean_or("directory", false);
  o.filters = r.list("filters", [](const Json& f) {
    RecordReader fr(f, "filter", {"name", "extensions"}, false);
    DialogFilter out;
    out.name = fr.text("name");
    out.extensions = fr.list("extensions", [](const Json& e) { return json_text(e); });
    return out;
  });
  return o;
}

void register_window_module(ShellOps& ops, ShellEnv& env) {
  ops.register_module("window", [&env](const ShellCall& c) -> Reply {
    WindowHost* w = env.window.load();
    const auto& op = c.operation;
    if (op != "minimize" && op != "toggle_maximize" && op != "close" && op != "start_dragging" &&
        op != "internal_toggle_maximize")
      return unknown("window", c);
    if (!w) return ok();
    if (op == "minimize") w->minimize();
    else if (op == "close") w->close();
    else if (op == "start_dragging") w->start_dragging();
    else w->toggle_maximize();
    return ok();
  });
}

void register_app_module(ShellOps& ops, ShellEnv& env) {
  ops.register_module("app", [&env](const ShellCall& c) -> Reply {
    if (c.operation != "version") return unknown("app", c);
    return ok(env.serve ? std::string("dev") : env.ctx.version);
  });
}

void register_dialog_module(ShellOps& ops, ShellEnv& env) {
  ops.register_module("dialog", [&env](const ShellCall& c) -> Reply {
    if (c.operation != "open" && c.operation != "save") return unknown("dialog", c);
    DialogOptions o;
    try {
      o = decode_dialog_options(c.args);
    } catch (const DecodeError& e) {
      return fail(std::string("invalid dialog options: ") + e.what());
    }
    WindowHost* w = env.window.load();
    if (!w) return fail("File dialogs are available only in the desktop window");
    auto path = c.operation == "open" ? w->open_dialog(o) : w->save_dialog(o);
    return ok(json_or_null(path));
  });
}

void register_clipboard_module(ShellOps& ops, ShellEnv& env) {
  ops.register_module("clipboard", [&env](const ShellCall& c) -> Reply {
    if (c.operation != "write_text") return unknown("clipboard", c);
    std::string text;
    try {
      text = RecordReader(c.args, "clipboard arguments", {"text"}, false).text("text");
    } catch (const DecodeError& e) {
      return fail(std::string("invalid clipboard arguments: ") + e.what());
    }
    WindowHost* w = env.window.load();
    if (!w) return fail("The clipboard is available only in the desktop window");
    w->set_clipboard_text(text);
    return ok();
  });
}

void register_opener_module(ShellOps& ops, ShellEnv& env) {
  ops.register_module("opener", [&env](const ShellCall& c) -> Reply {
    if (c.operation != "open_url") return unknown("opener", c);
    std::string url;
    try {
      url = RecordReader(c.args, "opener arguments", {"url"}, false).text("url");
    } catch (const DecodeError& e) {
      return fail(std::string("invalid opener arguments: ") + e.what());
    }
    if (!opener_allows(env.ctx.opener_patterns, url)) return fail(opener_refusal(url));
    if (WindowHost* w = env.window.load()) w->open_uri(url);
    return ok();
  });
}

void register_updater_module(ShellOps& ops, ShellEnv& env) {
  ops.register_module(
      "updater",
      [&env](const ShellCall& c) -> Reply {
        if (c.operation == "check") {
          if (env.serve || !env.updater) return ok();
          std::optional<long> timeout;
          try {
            if (auto t = RecordReader(c.args, "check options", {"timeout"}, false).opt_int("timeout"))
              timeout = static_cast<long>(std::clamp<int64_t>(*t, 1, 600'000));
          } catch (const DecodeError& e) {
            return fail(std::string("invalid check options: ") + e.what());
          }
          try {
            auto u = env.updater->check(timeout);
            return ok(u ? update_json(*u) : Json(nullptr));
          } catch (const UpdateError& e) {
            logging::warn(kUpdaterTarget, e.what());
            return fail(e.what());
          }
        }
        if (c.operation == "download_and_install") {
          if (env.serve || !env.updater) return fail("Updates are installed only in the desktop window");
          auto u = env.updater->pending();
          if (!u) return fail("There is no update to install; check for updates first");
          ProgressEvents events;
          events.started = [&c](std::optional<uint64_t> total) {
            Json e = {{"event", "Started"}, {"data", {{"contentLength", json_or_null(total)}}}};
            return c.emit(e);
          };
          events.progress = [&c](uint64_t n) {
            return c.emit(Json{{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
          };
          events.finished = [&c] { return c.emit(Json{{"event", "Finished"}}); };
          try {
            env.updater->download_and_install(*u, events);
          } catch (const UpdateError& e) {
            logging::warn(kUpdaterTarget, e.what());
            return fail(e.what());
          }
          return ok();
        }
        return unknown("updater", c);
      },
      {"download_and_install"});
}

void register_process_module(ShellOps& ops, ShellEnv& env) {
  ops.register_module("process", [&env](const ShellCall& c) -> Reply {
    if (c.operation != "restart") return unknown("process", c);
    if (WindowHost* w = env.window.load()) w->restart();
    return ok();
  });
}

void register_shell_modules(ShellOps& ops, ShellEnv& env) {
  register_window_module(ops, env);
  register_app_module(ops, env);
  register_dialog_module(ops, env);
  register_clipboard_module(ops, env);
  register_opener_module(ops, env);
  register_updater_module(ops, env);
  register_process_module(ops, env);
}

}  // namespace tillane::shell
