// The program with a probe that prints from the page the way the interface's
// print portal does: a print root naming its page margin, the window's print
// call, and the root removed when the after-print event arrives. A timer
// plays the user at the print dialog: it cancels the first and prints the
// second (a label sheet without margin) to a PDF file. The probe reports, per
// print, whether the event came and whether the root was gone afterwards.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/app.h"

namespace {

constexpr const char* kProbeScript = R"JS(
  const once = (label, margin) => new Promise((resolve) => {
    const root = document.createElement('div');
    root.className = 'print-root';
    root.dataset.pageMargin = margin;
    root.innerHTML = '<div style="page: labels; width: 210mm">' + label + '</div>';
    document.body.appendChild(root);
    let fired = false;
    const ended = () => { fired = true; root.remove(); done(); };
    const timer = setTimeout(() => done(), 20000);
    function done() {
      clearTimeout(timer);
      window.removeEventListener('afterprint', ended);
      resolve({ fired, left: document.querySelectorAll('.print-root').length });
    }
    window.addEventListener('afterprint', ended);
    setTimeout(() => window.print(), 150);
  });
  try {
    const cancelled = await once('cancelled print', '12');
    const printed = await once('LABEL SHEET', '0');
    return JSON.stringify({ cancelled, printed, namedPages: CSS.supports('page', 'labels') });
  } catch (e) { return 'probe error: ' + e; }
)JS";

// Each print dialog is answered once it has settled: the first is cancelled,
// the next is printed to a PDF file under PROBE_OUT.
int g_dialogs = 0;

gboolean answer_print_dialogs(gpointer) {
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    if (!GTK_IS_DIALOG(l->data) || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
    std::string type = G_OBJECT_TYPE_NAME(l->data);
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
    // The file printer, writing a PDF where the test looks for it.
    GtkPrintSettings* s = gtk_print_settings_new();
    std::string uri = std::string("file://") + std::getenv("PROBE_OUT") + "/labels.pdf";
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
  g_timeout_add(100, answer_print_dialogs, nullptr);
  return tillane::shell::run_app(argc, argv, hooks);
}
