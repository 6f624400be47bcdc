// A test host, not the program: the program itself (its builder and the
// e2e build's context on the real shell and GTK backend), plus a hand for
// the print dialog GTK shows. Each dialog, as it appears, is one JSON line
// on stdout ({"event":"print-dialog","title":"Print"}); then the hand picks
// the "Print to File" printer with the output file given as the argument
// --print-to=<path> (PDF), waits for the dialog to show that printer and
// presses Print, as a user would. Once the engine has written the file,
// {"event":"printed"} follows. The program has no way to print without the
// dialog, nor to a file it names.

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "generated_context.h"
#include "startup.h"

namespace {

std::string g_output_uri;
GtkWidget* g_dialog = nullptr;  // the dialog being handled, if any

void say(const nlohmann::json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

gboolean press_print_when_ready(gpointer) {
  if (!g_dialog) return G_SOURCE_REMOVE;
  GtkPrinter* printer =
      gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(g_dialog));
  // The printer list loads on its own time; the file printer is asked for
  // by its kind, whatever the locale calls it.
  if (!printer || !gtk_printer_is_virtual(printer) ||
      std::strcmp(gtk_printer_get_name(printer), "Print to File") != 0)
    return G_SOURCE_CONTINUE;
  say({{"event", "pressing-print"}});
  gtk_dialog_response(GTK_DIALOG(g_dialog), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

void on_dialog_gone(GtkWidget* dialog, gpointer) {
  if (dialog == g_dialog) g_dialog = nullptr;
}

// Polls for a mapped print dialog; handles each one once.
gboolean scan_dialogs(gpointer) {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* it = toplevels; it; it = it->next) {
    auto* window = GTK_WIDGET(it->data);
    if (!GTK_IS_PRINT_UNIX_DIALOG(window) || !gtk_widget_get_mapped(window) ||
        window == g_dialog)
      continue;
    g_dialog = window;
    g_signal_connect(window, "destroy", G_CALLBACK(&on_dialog_gone), nullptr);
    say({{"event", "print-dialog"},
         {"title", gtk_window_get_title(GTK_WINDOW(window))}});
    if (g_output_uri.empty()) continue;
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI,
                           g_output_uri.c_str());
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT,
                           "pdf");
    gtk_print_unix_dialog_set_settings(GTK_PRINT_UNIX_DIALOG(window),
                                       settings);
    g_object_unref(settings);
    g_timeout_add(50, &press_print_when_ready, nullptr);
  }
  g_list_free(toplevels);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr char kPrintTo[] = "--print-to=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kPrintTo, sizeof kPrintTo - 1) == 0) {
      gchar* uri =
          g_filename_to_uri(argv[i] + sizeof kPrintTo - 1, nullptr, nullptr);
      if (uri) g_output_uri = uri;
      g_free(uri);
    }
  }
  g_timeout_add(50, &scan_dialogs, nullptr);
  nuve::shell::Builder builder = nuve::make_builder();
  const nuve::shell::Error error = std::move(builder).run(nuve::make_context());
  nuve::stop_on_build_failure(error);
}
