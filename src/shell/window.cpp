#include "shell/window.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <utility>

#include "app/log.h"
#include "shell/opener.h"
#include "shell/window_icon.h"

namespace tillane::shell {

namespace {
constexpr const char* kTarget = "tillane::shell::window";

// Owners of GLib and WebKit objects, so each is freed on every path.
template <class T>
struct GObjectUnref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;
struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
struct UserScriptUnref {
  void operator()(WebKitUserScript* s) const {
    if (s) webkit_user_script_unref(s);
  }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

using GuiJob = std::function<void()>;

gboolean run_job(gpointer data) {
  // An exception must not cross the event loop's C frames.
  try {
    (*static_cast<GuiJob*>(data))();
  } catch (const std::exception& e) {
    logging::error(kTarget, std::string("window job failed: ") + e.what());
  } catch (...) {
    logging::error(kTarget, "window job failed");
  }
  return G_SOURCE_REMOVE;
}

// Frees a job whether it ran or not (the loop may end first).
void free_job(gpointer data) { delete static_cast<GuiJob*>(data); }

// A pattern matching the extension in any letter case: "csv" -> "*.[cC][sS][vV]".
std::string any_case_pattern(const std::string& ext) {
  std::string p = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      p += '[';
      p += g_ascii_tolower(c);
      p += g_ascii_toupper(c);
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      p += '[';
      p += c;
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

std::string bridge_script(const std::string& key) {
  return "Object.defineProperty(window, '__TILLANE__', {value: Object.freeze({key: '" + key +
         "', desktop: true}), writable: false, configurable: false});";
}

// Before each print call, the margin the print root names goes to the window.
// The page sees one after-print event per print call: the web view sends its
// own after some prints and the window sends one after every print, so the
// first to come is passed on and any other is stopped.
constexpr const char* kPrintMarginScript = R"JS((function () {
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tillanePrint;
  if (!handler) return;
  var print = window.print;
  var printing = false;
  window.print = function () {
    var root = document.querySelector('.print-root[data-page-margin]');
    handler.postMessage(root ? String(root.dataset.pageMargin) : '');
    printing = true;
    return print.apply(window, arguments);
  };
  window.addEventListener('afterprint', function (e) {
    if (printing) printing = false;
    else e.stopImmediatePropagation();
  }, true);
})();)JS";

std::atomic<bool> g_gui_ended{false};

// Waits for work queued on the GUI thread; gives up once the event loop has
// ended, since queued work would then never run.
// Work dropped unrun (its promise went unanswered) counts the same.
template <class T>
std::optional<T> wait_for_gui(std::future<T>& f) {
  while (f.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (g_gui_ended) return std::nullopt;
  try {
    return f.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}
}  // namespace

void mark_gui_ended() { g_gui_ended = true; }

void post_to_gui(std::function<void()> fn) {
  auto job = std::make_unique<GuiJob>(std::move(fn));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_job, job.release(), free_job);
}

struct MainWindow::Impl {
  WindowConfig config;
  WindowOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool probed = false;

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
    WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
    std::string_view u = uri ? uri : "";
    if (u.starts_with(impl->options.base_url) || u == "about:blank" || u == "about:srcdoc") return FALSE;
    // Dropped files, foreign addresses: the window stays on the interface.
    webkit_policy_decision_ignore(d);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (event != WEBKIT_LOAD_FINISHED || !impl->options.on_probe || impl->probed) return;
    impl->probed = true;
    webkit_web_view_call_async_javascript_function(
        view, impl->options.probe_script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer self) {
          auto* impl = static_cast<Impl*>(self);
          GError* raw_err = nullptr;
          GObjectPtr<JSCValue> v(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &raw_err));
          GErrorPtr err(raw_err);
          std::string out;
          if (v) {
            GText s(jsc_value_to_string(v.get()));
            out = s ? s.get() : "";
          } else {
            out = std::string("probe failed: ") + (err ? err->message : "no result");
          }
          impl->options.on_probe(out);
        },
        self);
  }

  // The page's print call opens the print dialog. The web view honours no
  // CSS page margins, so the page names the margin it wants in millimetres
  // (data-page-margin on its print root) and the dialog starts from an A4
  // page with that margin. The page script posts the margin just before each
  // print call, so the dialog runs here, within the call: a dialog run later,
  // after the call has returned, leaves the page in print media and the
  // screen unpainted once printing ends. A cancelled dialog prints nothing and
  // the web view sends no after-print event, so the page would wait for one
  // forever: the event is sent to the page here instead, and once printing
  // has ended as well (the page script passes on only the first).
  std::string print_margin;  // from the page's last print call

  static void on_print_margin(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    JSCValue* v = webkit_javascript_result_get_js_value(result);
    GText text(v && jsc_value_is_string(v) ? jsc_value_to_string(v) : nullptr);
    impl->print_margin = text ? text.get() : "";
  }

  static void after_print(WebKitWebView* view) {
    webkit_web_view_evaluate_javascript(view, "window.dispatchEvent(new Event('afterprint'))", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // An A4 page setup with the margin the page named, or nothing.
  static GtkPageSetup* page_setup_for(const std::string& margin) {
    char* end = nullptr;
    double mm = margin.empty() ? -1 : std::strtod(margin.c_str(), &end);
    if (margin.empty() || end == margin.c_str() || *end != '\0' || !(mm >= 0 && mm <= 50)) return nullptr;
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    GtkPageSetup* setup = gtk_page_setup_new();
    gtk_page_setup_set_paper_size(setup, a4);
    gtk_page_setup_set_top_margin(setup, mm, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, mm, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, mm, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, mm, GTK_UNIT_MM);
    gtk_paper_size_free(a4);
    return setup;
  }

  // Once printing has ended: the page's event, and the operation let go.
  static void on_print_finished(WebKitPrintOperation* op, gpointer view) {
    g_signal_handlers_disconnect_by_func(op, reinterpret_cast<gpointer>(&on_print_finished), view);
    after_print(WEBKIT_WEB_VIEW(view));
    g_object_unref(op);
  }

  static gboolean on_print(WebKitWebView* view, WebKitPrintOperation* op, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    std::string margin = std::exchange(impl->print_margin, std::string());
    if (GtkPageSetup* setup = page_setup_for(margin)) {
      webkit_print_operation_set_page_setup(op, setup);
      g_object_unref(setup);
    }
    // Printing goes on after the dialog; the operation is kept until it ends.
    g_signal_connect(g_object_ref(op), "finished", G_CALLBACK(on_print_finished), view);
    if (webkit_print_operation_run_dialog(op, GTK_WINDOW(impl->window)) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
      // Nothing prints; unless the operation has already said so, it is let go here.
      if (g_signal_handlers_disconnect_by_func(op, reinterpret_cast<gpointer>(&on_print_finished), view) > 0) {
        g_object_unref(op);
        after_print(view);
      }
    }
    return TRUE;
  }

  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    logging::error(kTarget, reason == WEBKIT_WEB_PROCESS_CRASHED ? "the web view's process crashed"
                                                                  : "the web view's process ran out of memory");
    return FALSE;
  }

  // The window's icon in every size built into the program; without it the
  // window opens with none of its own.
  void set_icon() {
    GList* list = nullptr;
    for (const IconImage& image : window_icon_images()) {
      GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
      if (!loader) break;
      GError* raw = nullptr;
      bool read = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(image.png.data()),
                                          image.png.size(), &raw) &&
                  gdk_pixbuf_loader_close(loader.get(), &raw);
      GErrorPtr err(raw);
      GdkPixbuf* pix = read ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
      if (!pix) {
        logging::warn(kTarget, std::string("the window icon could not be read: ") + (err ? err->message : "no image"));
        continue;
      }
      list = g_list_append(list, g_object_ref(pix));
    }
    if (list) gtk_window_set_icon_list(GTK_WINDOW(window), list);
    g_list_free_full(list, g_object_unref);
  }

  // A frameless window with the shadow the desktop would draw around a framed
  // one: where the display composites, the window draws its own frame (GTK's
  // client-side frame, kept by an empty title bar, so no title bar is in
  // view): a shadow on a transparent margin, which also takes the resize
  // drags. Without compositing, a visual with alpha or (on X11) a window
  // manager that knows client-side frames, GTK would draw a plain border
  // instead, and the window stays plainly frameless.
  void frame_with_shadow() {
    GdkScreen* screen = gtk_widget_get_screen(window);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    bool frames = gdk_screen_is_composited(screen) && rgba;
#ifdef GDK_WINDOWING_X11
    if (frames && GDK_IS_X11_SCREEN(screen))
      frames = gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_GTK_FRAME_EXTENTS"));
#endif
    if (!frames) {
      gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
      return;
    }
    gtk_widget_set_visual(window, rgba);
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(bar, -1, 0);
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_window_set_titlebar(GTK_WINDOW(window), bar);
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(),
                                    "window#main.csd decoration { border-radius: 0;"
                                    " box-shadow: 0 4px 14px 2px rgba(0,0,0,0.32), 0 0 0 1px rgba(0,0,0,0.18); }"
                                    " window#main.csd.maximized decoration, window#main.csd.fullscreen decoration,"
                                    " window#main.csd.tiled decoration { box-shadow: none; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  void build() {
    GObjectPtr<WebKitWebsiteDataManager> data;
    if (!options.web_data_dir.empty()) {
      auto base = options.web_data_dir.string();
      auto cache = (options.web_data_dir / "cache").string();
      data.reset(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                 cache.c_str(), nullptr));
    } else {
      data.reset(webkit_website_data_manager_new_ephemeral());
    }
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // Patterns carry no port; navigation never leaves base_url anyway.
    std::string allow = "http://127.0.0.1/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    std::string bridge = bridge_script(options.key) + "\n" + opener_page_script() + "\n" + kPrintMarginScript;
    UserScriptPtr script(webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
    g_signal_connect(content.get(), "script-message-received::tillanePrint", G_CALLBACK(on_print_margin), this);
    webkit_user_content_manager_register_script_message_handler(content.get(), "tillanePrint");

    // The view takes its own references to the context and the content manager;
    // the window's container takes the view's.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                        content.get(), nullptr));

    WebKitSettings* s = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(s, options.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
    webkit_settings_set_enable_caret_browsing(s, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);

    // The web view's own F7 caret-browsing switch stays off; the interface
    // owns the function keys.
    g_signal_connect(s, "notify::enable-caret-browsing", G_CALLBACK(+[](WebKitSettings* st, GParamSpec*, gpointer) {
                       if (webkit_settings_get_enable_caret_browsing(st))
                         webkit_settings_set_enable_caret_browsing(st, FALSE);
                     }),
                     nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view, "print", G_CALLBACK(on_print), this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, config.label.c_str());
    gtk_window_set_role(GTK_WINDOW(window), config.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry geo{};
    geo.min_width = config.min_width;
    geo.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geo, GDK_HINT_MIN_SIZE);
    if (!config.decorated && config.shadow)
      frame_with_shadow();
    else
      gtk_window_set_decorated(GTK_WINDOW(window), config.decorated);
    set_icon();
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    if (config.centred) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    webkit_web_view_load_uri(view, options.base_url.c_str());
  }
};

MainWindow::MainWindow(const WindowConfig& config, WindowOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->config = config;
  impl_->options = std::move(options);
}

MainWindow::~MainWindow() = default;

void MainWindow::create() { impl_->build(); }

void MainWindow::minimize() {
  post_to_gui([this] {
    if (impl_->window) gtk_window_iconify(GTK_WINDOW(impl_->window));
  });
}

void MainWindow::toggle_maximize() {
  post_to_gui([this] {
    if (!impl_->window) return;
    if (gtk_window_is_maximized(GTK_WINDOW(impl_->window)))
      gtk_window_unmaximize(GTK_WINDOW(impl_->window));
    else
      gtk_window_maximize(GTK_WINDOW(impl_->window));
  });
}

void MainWindow::set_clipboard_text(const std::string& text) {
  post_to_gui([text] {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
  });
}

void MainWindow::close() {
  post_to_gui([this] {
    if (impl_->window) gtk_window_close(GTK_WINDOW(impl_->window));
  });
}

void MainWindow::start_dragging() {
  post_to_gui([this] {
    if (!impl_->window) return;
    GdkDisplay* display = gtk_widget_get_display(impl_->window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer) return;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkModifierType mask{};
    gdk_device_get_state(pointer, gtk_widget_get_window(impl_->window), nullptr, &mask);
    // The press may already be over by the time the request arrives.
    if (!(mask & GDK_BUTTON1_MASK)) return;
    gtk_window_begin_move_drag(GTK_WINDOW(impl_->window), 1, x, y, GDK_CURRENT_TIME);
  });
}

namespace {
using DialogAnswer = std::promise<std::optional<std::string>>;

// One open dialog: its answer and the dialog itself. The response handler's
// data owns it, so it goes when the dialog is finalised; a dialog that never
// answers leaves its promise unanswered, which the waiter takes as cancelled.
struct OpenDialog {
  std::shared_ptr<DialogAnswer> answer;
  GObjectPtr<GtkFileChooserNative> dialog;
  bool answered = false;
};

void on_dialog_response(GtkNativeDialog* d, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  if (open->answered) return;
  open->answered = true;
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT)
    if (GText f{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))}) path = f.get();
  try {
    open->answer->set_value(path);
  } catch (const std::future_error&) {
  }
  // Our reference goes; once the emission ends the dialog is finalised and
  // with it this record.
  auto done = std::move(open->dialog);
}

std::optional<std::string> run_dialog(GtkWidget* parent, const DialogOptions& o, bool save) {
  auto answer = std::make_shared<DialogAnswer>();
  auto result = answer->get_future();
  post_to_gui([parent, o, save, answer] {
    GtkFileChooserAction action = save          ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = o.title.value_or(save ? "Save" : o.directory ? "Choose a folder" : "Open");
    auto open = std::make_unique<OpenDialog>();
    open->answer = answer;
    open->dialog.reset(gtk_file_chooser_native_new(title.c_str(), parent ? GTK_WINDOW(parent) : nullptr, action,
                                                   save ? "_Save" : "_Open", "_Cancel"));
    GtkFileChooserNative* dialog = open->dialog.get();
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    for (const auto& f : o.filters) {
      GObjectPtr<GtkFileFilter> filter(GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new())));
      gtk_file_filter_set_name(filter.get(), f.name.c_str());
      for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter.get(), any_case_pattern(e).c_str());
      gtk_file_chooser_add_filter(chooser, filter.get());  // the chooser keeps its own reference
    }
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (o.default_path && !o.default_path->empty()) {
      std::filesystem::path p(*o.default_path);
      std::error_code ec;
      if (std::filesystem::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
      } else {
        if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
          gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      }
    }
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_dialog_response), open.get(),
                          +[](gpointer data, GClosure*) { delete static_cast<OpenDialog*>(data); },
                          GConnectFlags(0));
    open.release();  // now the handler's
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  // A dialog still open when the window goes counts as cancelled.
  return wait_for_gui(result).value_or(std::nullopt);
}
}  // namespace

std::optional<std::string> MainWindow::open_dialog(const DialogOptions& options) {
  return run_dialog(impl_->window, options, false);
}

std::optional<std::string> MainWindow::save_dialog(const DialogOptions& options) {
  return run_dialog(impl_->window, options, true);
}

void MainWindow::open_uri(const std::string& uri) {
  auto done = std::make_shared<std::promise<std::string>>();
  auto failure = done->get_future();
  post_to_gui([uri, done] {
    try {
      launch_default_for_uri(uri);
      done->set_value("");
    } catch (const std::exception& e) {
      done->set_value(e.what());
    }
  });
  auto text = wait_for_gui(failure);
  if (!text) throw std::runtime_error("The window has closed");
  if (!text->empty()) throw std::runtime_error(*text);
}

void MainWindow::restart() {
  restart_ = true;
  post_to_gui([] { gtk_main_quit(); });
}

}  // namespace tillane::shell
