/*
 * Gives the bare programs one set-up path: bare_init checks the arguments and opens the display,
 * and the other functions build on that, so it has to succeed before they run.
 */
#include "bare_window.h"

#include <cstdio>

int bare_init(int argc, const char* program) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", program);
    return 2;
  }
  // Unlike gtk_init, this returns FALSE instead of ending the process, so the caller picks the
  // exit status.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s: cannot open a display\n", program);
    return 1;
  }
  return 0;
}

WebKitWebContext* bare_context() {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return context;
}

GtkWidget* bare_window_new() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "NUVE");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  hints.min_width = 380;
  hints.min_height = 560;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints,
                                GDK_HINT_MIN_SIZE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  return window;
}

GtkWidget* bare_view_with_handler(WebKitWebContext* context) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // A null world name means the page's main world.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, "bare", nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                              "user-content-manager", content, nullptr));
  // The view took its own reference during construction; dropping this one leaves the view as
  // owner.
  g_object_unref(content);
  return view;
}
