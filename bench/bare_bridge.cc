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
// A second handler, "relay", lives in a private script world with the least
// relay a page needs to reach it: a document-start script in that world
// takes a `__bare_call` DOM event from the page, posts its text and hands
// the answer back as a `__bare_reply` event. It is answered as "bare" is.
// A page call through it costs what any bridge that keeps its handler out
// of page scripts' reach pays the engine (two events between worlds, a
// promise settled in another world): the floor under nuve-desktop's relay,
// measured beside the direct post.
// The web context is set up as nuve-desktop sets up its own where that
// changes the cost (the web-process sandbox); no page API, no access
// checks, no JSON parsing of our own. The window, the web context
// and the webview are made in bare_window.cc, as for the other bare
// programs.
//
// Usage: bare_bridge URL

#include <string>

#include "bare_window.h"

namespace {

constexpr char kRelayWorld[] = "bare-relay";

constexpr char kRelayScript[] = R"js((function () {
  var handler = window.webkit.messageHandlers.relay;
  window.addEventListener('__bare_call', function (event) {
    if (typeof event.detail !== 'string') return;
    event.preventDefault();
    handler.postMessage(event.detail).then(function (answer) {
      document.dispatchEvent(new CustomEvent('__bare_reply', {detail: answer}));
    });
  }, true);
})();)js";

void add_relay(WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, "relay", kRelayWorld);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kRelayWorld, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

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
  WebKitUserContentManager* content =
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
  g_signal_connect(content, "script-message-with-reply-received::bare",
                   G_CALLBACK(&on_message), view);
  add_relay(content);
  g_signal_connect(content, "script-message-with-reply-received::relay",
                   G_CALLBACK(&on_message), view);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
