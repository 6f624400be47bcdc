// Printing a webview: the engine's print operation with the desktop's print
// dialog, for Ctrl+P and for a page's window.print(), one dialog at a time
// (port/print_gate.h).

#include "shell/gtk/gtk_backend.h"

namespace nuve::shell::gtk {
namespace {

// A page's window.print(): the engine's own handler would open a dialog
// every time; ours asks the gate. Handled either way (TRUE), so the engine
// opens nothing itself. UI thread, no exceptions.
gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation,
                  void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  record->backend->print(*record, PrintRequester::kPage, operation);
  return TRUE;
}

}  // namespace

void connect_print(WebviewRecord& record) {
  g_signal_connect(record.view.get(), "print", G_CALLBACK(&on_print), &record);
}

void GtkBackend::print(WebviewRecord& record, PrintRequester who,
                       WebKitPrintOperation* given) {
  check_ui_thread();
  if (!print_gate_.open(who, g_get_monotonic_time())) return;
  // The dialog runs a loop of its own: the record may go meanwhile (a
  // popup that closes itself), so only references are used from here on.
  auto view = GObjectPtr<GtkWidget>::share(record.view.get());
  auto operation =
      given ? GObjectPtr<WebKitPrintOperation>::share(given)
            : GObjectPtr<WebKitPrintOperation>::take(
                  webkit_print_operation_new(WEBKIT_WEB_VIEW(view.get())));
  GtkWidget* toplevel = gtk_widget_get_toplevel(view.get());
  auto parent = GObjectPtr<GtkWidget>::share(
      GTK_IS_WINDOW(toplevel) ? toplevel : nullptr);
  // Returns when the dialog closes; cancelling changes nothing.
  const WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(
          operation.get(), parent ? GTK_WINDOW(parent.get()) : nullptr);
  const bool printed = response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT;
  print_gate_.closed(printed, g_get_monotonic_time());
  // The pages are rendered after the dialog: the operation lives until the
  // engine has finished them.
  if (printed) {
    g_signal_connect(operation.release(), "finished",
                     G_CALLBACK(&g_object_unref), nullptr);
  }
}

}  // namespace nuve::shell::gtk
