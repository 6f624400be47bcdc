// The reference for the start-up benchmark: the least a GTK program needs to
// show a page. One window titled "NUVE", centred, 1280 x 840; one webview
// filling it; the engine's web context set up as nuve-desktop sets up its
// own where that changes start-up cost or memory (the web-process sandbox).
// Nothing else: no bridge, no scheme handler, no layout code. The window
// and the web context are made in bare_window.cc, as for the other bare
// programs.
//
// Usage: bare_launcher URL

#include "bare_window.h"

int main(int argc, char** argv) {
  if (int status = bare_init(argc, "bare_launcher")) return status;
  WebKitWebContext* context = bare_context();
  GtkWidget* window = bare_window_new();
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
