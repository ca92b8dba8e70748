// The program with the window probe hook. Once the page has loaded, the probe
// script calls the channel from inside the page with the injected bridge key,
// opens a save and an open dialog, and reports; the program prints the answer
// as one line and closes the window. Meanwhile a timer plays the user: it
// notes what each file dialog shows, saves under a given name in the first
// and cancels the second.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json.h"
#include "shell/app.h"
#include "wiring.h"

namespace {

constexpr const char* kProbeScript = R"JS(
  try {
    const b = window.__TILLANE__;
    const stored = localStorage.getItem('tillane.probe');
    localStorage.setItem('tillane.probe', 'kept');
    const headers = {'Content-Type': 'application/json', 'X-Tillane-Key': b ? b.key : ''};
    const call = async (path, args) => {
      const r = await fetch(path, {method: 'POST', headers, body: JSON.stringify(args)});
      return {status: r.status, value: await r.json(), csp: r.headers.get('content-security-policy')};
    };
    const v = await call('/shell/app/version', {});
    const c = await call('/ipc/no_such_command', {});
    const save = await call('/shell/dialog/save', {
      filters: [{name: 'CSV', extensions: ['csv']}], defaultPath: 'tillane-products-template.csv'});
    const open = await call('/shell/dialog/open', {
      title: 'Choose a Tillane backup', filters: [{name: 'Tillane backup', extensions: ['db', 'tillanebackup']}]});
    // The window never leaves the interface: not for a dropped file, not for a web address.
    const home = location.href;
    location.assign('file:///etc/hostname');
    await new Promise((r) => setTimeout(r, 300));
    location.assign('https://example.com/');
    await new Promise((r) => setTimeout(r, 300));
    const stayed = location.href === home;
    return JSON.stringify({
      stayed, origin: location.origin,
      title: document.title, desktop: !!(b && b.desktop), root: !!document.getElementById('root'),
      versionStatus: v.status, version: v.value, commandStatus: c.status, command: c.value, csp: v.csp,
      stored, saved: save.value, opened: open.value,
      size: [window.innerWidth, window.innerHeight], at: [window.screenX, window.screenY]
    });
  } catch (e) { return 'probe error at ' + location.href + ': ' + e; }
)JS";

// Each visible file dialog is noted and filled in when first seen, and
// answered a few ticks later, once it has settled; an answer that did not
// close it is given again.
gboolean answer_dialogs(gpointer) {
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(l->data) || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
    GObject* obj = G_OBJECT(l->data);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(l->data);
    int ticks = GPOINTER_TO_INT(g_object_get_data(obj, "probe-ticks"));
    g_object_set_data(obj, "probe-ticks", GINT_TO_POINTER(ticks + 1));
    bool save = gtk_file_chooser_get_action(fc) == GTK_FILE_CHOOSER_ACTION_SAVE;
    if (ticks == 0) {
      tillane::Json seen = tillane::Json::object();
      const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
      seen["title"] = title ? title : "";
      seen["save"] = save;
      tillane::Json filters = tillane::Json::array();
      GSList* fl = gtk_file_chooser_list_filters(fc);
      for (GSList* f = fl; f; f = f->next) filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
      g_slist_free(fl);
      seen["filters"] = filters;
      if (save) {
        char* name = gtk_file_chooser_get_current_name(fc);
        seen["name"] = name ? name : "";
        g_free(name);
        gtk_file_chooser_set_current_folder(fc, std::getenv("PROBE_SAVE_DIR"));
        gtk_file_chooser_set_current_name(fc, "chosen.csv");
      }
      std::printf("dialog seen: %s\n", seen.dump().c_str());
      std::fflush(stdout);
    } else if (ticks % 10 == 3) {
      gtk_dialog_response(GTK_DIALOG(l->data), save ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free(tops);
  return G_SOURCE_CONTINUE;
}

// The window's frame as the screen shows it: where the web view sits within
// the window, whether GTK draws the frame itself, the icon sizes it carries,
// and the pixels just outside the page's edges against the screen's
// background far from the window (a shadow darkens them).
void report_frame() {
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* top = GTK_WIDGET(l->data);
    GtkWidget* view = GTK_IS_BIN(top) ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
    if (!view || !gtk_widget_get_mapped(top) || std::string(G_OBJECT_TYPE_NAME(view)) != "WebKitWebView") continue;
    tillane::Json f = tillane::Json::object();
    GtkStyleContext* sc = gtk_widget_get_style_context(top);
    f["frame"] = gtk_style_context_has_class(sc, "csd")         ? "shadow"
                 : gtk_style_context_has_class(sc, "solid-csd") ? "solid"
                                                                : "none";
    f["rgba"] = gdk_visual_get_depth(gtk_widget_get_visual(top)) == 32;
    tillane::Json icons = tillane::Json::array();
    GList* list = gtk_window_get_icon_list(GTK_WINDOW(top));
    for (GList* i = list; i; i = i->next) icons.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(i->data)));
    g_list_free(list);
    f["icons"] = icons;
    GdkWindow* w = gtk_widget_get_window(top);
    int wx = 0, wy = 0, vx = 0, vy = 0;
    gdk_window_get_origin(w, &wx, &wy);
    gtk_widget_translate_coordinates(view, top, 0, 0, &vx, &vy);
    GtkAllocation a;
    gtk_widget_get_allocation(view, &a);
    f["view"] = {wx + vx, wy + vy, a.width, a.height};
    f["margin"] = {vx, vy};
    GdkWindow* root = gdk_get_default_root_window();
    auto grey = [root](int x, int y) {
      GdkPixbuf* p = gdk_pixbuf_get_from_window(root, x, y, 1, 1);
      if (!p) return -1;
      const guchar* px = gdk_pixbuf_read_pixels(p);
      int g = (px[0] + px[1] + px[2]) / 3;
      g_object_unref(p);
      return g;
    };
    int left = wx + vx, topy = wy + vy;
    f["below"] = grey(left + a.width / 2, topy + a.height + 3);
    f["right"] = grey(left + a.width + 3, topy + a.height / 2);
    f["background"] = grey(2, 2);
    std::printf("frame: %s\n", f.dump().c_str());
    std::fflush(stdout);
  }
  g_list_free(tops);
}

}  // namespace

// With PROBE_RESTART set, the first process only asks the shell to restart
// the program; the process that starts then runs the probe.
constexpr const char* kRestartScript = R"JS(
  const b = window.__TILLANE__;
  const r = await fetch('/shell/process/restart', {method: 'POST', headers: {'X-Tillane-Key': b.key}, body: '{}'});
  return 'restart asked: ' + r.status;
)JS";

// Plays a window manager that knows client-side frames: the root window
// names a supporting window and lists _GTK_FRAME_EXTENTS among the hints it
// supports. Kept until the display ends.
void pretend_frame_aware_window_manager() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  Window root = DefaultRootWindow(d);
  Window check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
  Atom supporting = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
  Atom hints[] = {XInternAtom(d, "_GTK_FRAME_EXTENTS", False), supporting};
  XChangeProperty(d, root, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
  XChangeProperty(d, check, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
  XChangeProperty(d, root, supported, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 2);
  XSetCloseDownMode(d, RetainPermanent);
  XCloseDisplay(d);
}

int main(int argc, char** argv) {
  if (std::getenv("PROBE_FRAME_AWARE_WM")) pretend_frame_aware_window_manager();
  tillane::shell::RunHooks hooks;
  hooks.probe_script = kProbeScript;
  if (std::getenv("PROBE_RESTART") && !std::getenv("PROBE_RESTARTED")) {
    setenv("PROBE_RESTARTED", "1", 1);
    std::printf("probe: asking for a restart\n");
    std::fflush(stdout);
    hooks.probe_script = kRestartScript;
    hooks.on_probe = [](const std::string&) {};
    return tillane::shell::run_app(argc, argv, {tillane::register_all_commands, tillane::start_services}, hooks);
  }
  if (std::getenv("PROBE_RESTARTED")) {
    std::printf("probe: started again\n");
    std::fflush(stdout);
  }
  hooks.on_probe = [](const std::string& answer) {
    report_frame();
    std::printf("window probe: %s\n", answer.c_str());
    std::fflush(stdout);
  };
  g_timeout_add(100, answer_dialogs, nullptr);
  return tillane::shell::run_app(argc, argv, {tillane::register_all_commands, tillane::start_services}, hooks);
}
