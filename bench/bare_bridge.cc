// The reference for the bridge benchmark: the least a GTK program needs to
// let a page call native code and hear back from it. One window titled
// "NUVE", centred, 1280 x 840, one webview filling it, and one script
// message handler with reply, "bare", in the page's own (main) world:
//   - a string (the page's call) is answered at once with the string
//     "NUVE", as nuve-desktop answers shell.app.name;
//   - an object (the page asking for an event) is written out as JSON by
//     the engine and sent back by evaluating `bareEvent(<that JSON>)` in
//     the page, then answered with null, as nuve-desktop delivers an
//     emitted event and then answers the emit call.
// The web context is set up as nuve-desktop sets up its own where that
// changes the cost (the web-process sandbox); no page API, no relay, no
// access checks, no JSON parsing of our own.
//
// Usage: bare_bridge URL

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                    WebKitScriptMessageReply* reply, void* data) {
  JSCContext* context = jsc_value_get_context(message);
  if (jsc_value_is_string(message)) {
    JSCValue* name = jsc_value_new_string(context, "NUVE");
    webkit_script_message_reply_return_value(reply, name);
    g_object_unref(name);
    return TRUE;
  }
  // The engine's own JSON writer makes the argument: no page text is
  // spliced into the script by hand.
  char* json = jsc_value_to_json(message, 0);
  if (json) {
    const std::string script = std::string("bareEvent(") + json + ")";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data), script.data(),
                                        static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    g_free(json);
  }
  JSCValue* null = jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, null);
  g_object_unref(null);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_bridge URL\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bare_bridge: cannot open a display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_sandbox_enabled(context, TRUE);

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

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, "bare", nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                              "user-content-manager", content, nullptr));
  g_signal_connect(content, "script-message-with-reply-received::bare",
                   G_CALLBACK(&on_message), view);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
