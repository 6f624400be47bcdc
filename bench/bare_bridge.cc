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
// access checks, no JSON parsing of our own. The window, the web context
// and the webview are made in bare_window.cc, as for the other bare
// programs.
//
// Usage: bare_bridge URL

#include <string>

#include "bare_window.h"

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
  if (int status = bare_init(argc, "bare_bridge")) return status;
  WebKitWebContext* context = bare_context();
  GtkWidget* window = bare_window_new();

  GtkWidget* view = bare_view_with_handler(context);
  g_signal_connect(
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view)),
      "script-message-with-reply-received::bare", G_CALLBACK(&on_message),
      view);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
