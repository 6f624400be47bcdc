// Printing a webview: the engine's print operation with the desktop's print
// dialog, for Ctrl+P and for a page's window.print().

#include "shell/gtk/gtk_backend.h"

namespace nuve::shell::gtk {

void GtkBackend::print(WebviewRecord& record) {
  auto* view = WEBKIT_WEB_VIEW(record.view.get());
  auto operation =
      GObjectPtr<WebKitPrintOperation>::take(webkit_print_operation_new(view));
  GtkWidget* toplevel = gtk_widget_get_toplevel(record.view.get());
  // Runs the dialog, then prints (or not) on its own; cancelling changes
  // nothing.
  webkit_print_operation_run_dialog(
      operation.get(),
      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
}

}  // namespace nuve::shell::gtk
