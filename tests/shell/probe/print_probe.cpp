// The program with a probe that prints from the page the way the interface's
// print portal does: a print root naming its page margin, the window's print
// call, and the root removed when the after-print event arrives. A timer
// plays the user at the print dialog: it cancels the first, sends the second
// to a file it cannot write (a failed print) and prints the third (a label
// sheet without margin) to a PDF file. The probe reports, per print, whether
// the event came, whether the root was gone afterwards and whether the page
// was back in screen media.
//
// Around each print the page asks for screenshots of the window by setting
// its title to "shot:{name}": a full-window panel in one colour before the
// print, the same after it, and after the panel changes colour (the page
// moving on). The timer saves each as {PROBE_OUT}/{name}.png and tells the
// page, so the script can tell whether the screen followed the page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/app.h"
#include "wiring.h"

namespace {

constexpr const char* kProbeScript = R"JS(
  const panel = document.createElement('div');
  panel.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:rgb(0,0,255)';
  document.body.appendChild(panel);
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  // Two frames drawn, or false when the page has stopped drawing.
  const frames = () => Promise.race([
    new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))),
    pause(3000).then(() => false)]);
  const stalled = [];
  const shot = async (name) => {
    if (!(await frames())) stalled.push(name);
    await pause(300);
    await new Promise((resolve) => {
      window.__probeShot = resolve;
      document.title = 'shot:' + name;
    });
    document.title = 'Tillane';
  };
  const once = (label, margin) => new Promise((resolve) => {
    const root = document.createElement('div');
    root.className = 'print-root';
    root.dataset.pageMargin = margin;
    const sheet = document.createElement('div');
    sheet.style.cssText = 'page: labels; width: 210mm';
    sheet.textContent = label;
    root.appendChild(sheet);
    document.body.appendChild(root);
    let fired = 0;
    const ended = () => { fired++; root.remove(); setTimeout(done, 300); };
    const timer = setTimeout(() => done(), 30000);
    function done() {
      clearTimeout(timer);
      window.removeEventListener('afterprint', ended);
      resolve({ fired, left: document.querySelectorAll('.print-root').length, printMedia: matchMedia('print').matches });
    }
    window.addEventListener('afterprint', ended);
    setTimeout(() => window.print(), 150);
  });
  const printAndMoveOn = async (name, label, margin) => {
    panel.style.background = 'rgb(0,0,255)';
    await shot(name + '-before');
    const r = await once(label, margin);
    await shot(name + '-after');
    panel.style.background = 'rgb(255,0,0)';
    await shot(name + '-moved');
    return r;
  };
  try {
    const cancelled = await printAndMoveOn('cancelled', 'cancelled print', '12');
    const failed = await printAndMoveOn('failed', 'failed print', '12');
    const printed = await printAndMoveOn('printed', 'LABEL SHEET', '0');
    return JSON.stringify({ cancelled, failed, printed, stalled, namedPages: CSS.supports('page', 'labels'),
      constructedSheets: 'adoptedStyleSheets' in document && typeof CSSStyleSheet.prototype.replaceSync === 'function' });
  } catch (e) { return 'probe error: ' + e; }
)JS";

WebKitWebView* find_view() {
  WebKitWebView* view = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l && !view; l = l->next) {
    GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
    if (child && WEBKIT_IS_WEB_VIEW(child)) view = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(tops);
  return view;
}

// Reads what the window shows on the display, as the screen has it, saves it
// and prints the share of its pixels that are blue, red or anything else.
void take_shot(WebKitWebView* view, const std::string& name) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GdkWindow* w = gtk_widget_get_window(top);
  GdkPixbuf* pix = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
  double blue = 0, red = 0, total = 0;
  if (pix) {
    std::string path = std::string(std::getenv("PROBE_OUT")) + "/" + name + ".png";
    gdk_pixbuf_save(pix, path.c_str(), "png", nullptr, nullptr);
    const int n = gdk_pixbuf_get_n_channels(pix), stride = gdk_pixbuf_get_rowstride(pix);
    const guchar* px = gdk_pixbuf_read_pixels(pix);
    for (int y = 0; y < gdk_pixbuf_get_height(pix); ++y)
      for (int x = 0; x < gdk_pixbuf_get_width(pix); ++x) {
        const guchar* p = px + y * stride + x * n;
        total++;
        if (p[0] < 30 && p[1] < 30 && p[2] > 225) blue++;
        if (p[0] > 225 && p[1] < 30 && p[2] < 30) red++;
      }
    g_object_unref(pix);
  }
  if (total == 0) total = 1;
  std::printf("shot: {\"name\":\"%s\",\"blue\":%.3f,\"red\":%.3f}\n", name.c_str(), blue / total, red / total);
  std::fflush(stdout);
  webkit_web_view_evaluate_javascript(view, "window.__probeShot && window.__probeShot()", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

int g_dialogs = 0;
std::string g_last_title;

gboolean tick(gpointer) {
  if (WebKitWebView* view = find_view()) {
    const char* t = webkit_web_view_get_title(view);
    std::string title = t ? t : "";
    if (title != g_last_title && title.starts_with("shot:")) take_shot(view, title.substr(5));
    g_last_title = title;
  }
  // Each print dialog is answered once it has settled.
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    if (!GTK_IS_DIALOG(l->data) || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
    std::string type = G_OBJECT_TYPE_NAME(l->data);
    if (getenv("PROBE_DEBUG") && !g_object_get_data(G_OBJECT(l->data), "probe-noted")) {
      g_object_set_data(G_OBJECT(l->data), "probe-noted", GINT_TO_POINTER(1));
      std::printf("dialog: %s %s\n", type.c_str(), gtk_window_get_title(GTK_WINDOW(l->data)));
      std::fflush(stdout);
    }
    if (type.find("Print") == std::string::npos) continue;
    GObject* obj = G_OBJECT(l->data);
    int ticks = GPOINTER_TO_INT(g_object_get_data(obj, "probe-ticks"));
    g_object_set_data(obj, "probe-ticks", GINT_TO_POINTER(ticks + 1));
    if (ticks == 0) {
      g_dialogs++;
      std::printf("print dialog seen: %s\n", type.c_str());
      std::fflush(stdout);
    }
    if (ticks < 10 || ticks % 10 != 0) continue;
    if (g_dialogs == 1) {
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
      continue;
    }
    // The file printer: the second print to a folder that does not exist,
    // the third to a PDF file where the test looks for it.
    GtkPrintSettings* s = gtk_print_settings_new();
    std::string uri = g_dialogs == 2 ? std::string("file:///nonexistent/folder/failed.pdf")
                                     : std::string("file://") + std::getenv("PROBE_OUT") + "/labels.pdf";
    gtk_print_settings_set(s, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
    gtk_print_settings_set(s, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set_printer(s, "Print to File");
    g_object_set(obj, "print-settings", s, nullptr);
    g_object_unref(s);
    gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
  }
  g_list_free(tops);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  tillane::shell::RunHooks hooks;
  hooks.probe_script = kProbeScript;
  hooks.on_probe = [](const std::string& answer) {
    std::printf("print probe: %s\n", answer.c_str());
    std::fflush(stdout);
  };
  g_timeout_add(100, tick, nullptr);
  return tillane::shell::run_app(argc, argv, {tillane::register_all_commands, tillane::start_services}, hooks);
}
