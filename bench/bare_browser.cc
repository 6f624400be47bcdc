// The reference for the in-app browser benchmark: the least a GTK program
// needs to do what nuve-desktop does when its page opens the in-app browser.
// One window titled "NUVE", centred, 1280 x 840, the page in one webview; on
// the page's message {cmd: "open", url, top} a second webview below a strip
// of `top` pixels (the page keeps the strip), on {cmd: "close"} that webview
// hidden and the page given the whole window again. The page hears of each
// of the second webview's main-frame navigation starts through its function
// window.bareNav(url). The web context is set up as nuve-desktop sets up its
// own where that changes the cost (the web-process sandbox); no page API,
// no access checks, no worker threads. The window, the web context and the
// page's webview are made in bare_window.cc, as for the other bare
// programs.
//
// Usage: bare_browser URL

#include <algorithm>

#include "bare_window.h"

namespace {

struct Bare {
  WebKitWebContext* context = nullptr;
  GtkWidget* layout = nullptr;
  GtkWidget* page = nullptr;   // the main page's webview
  GtkWidget* inapp = nullptr;  // created on the first open
  int top = 0;
  bool open = false;
  int width = 0;  // the layout's size at the last placement
  int height = 0;
};

// Sizes and places both webviews in the layout's current area.
void place(Bare& bare) {
  GtkAllocation area;
  gtk_widget_get_allocation(bare.layout, &area);
  bare.width = std::max(1, area.width);
  bare.height = std::max(1, area.height);
  if (!bare.open) {
    gtk_widget_set_size_request(bare.page, bare.width, bare.height);
    return;
  }
  const int top = std::clamp(bare.top, 1, bare.height);
  gtk_widget_set_size_request(bare.page, bare.width, top);
  gtk_layout_move(GTK_LAYOUT(bare.layout), bare.inapp, 0, top);
  gtk_widget_set_size_request(bare.inapp, bare.width,
                              std::max(1, bare.height - top));
}

gboolean place_later(void* data) {
  place(*static_cast<Bare*>(data));
  return G_SOURCE_REMOVE;
}

// A window resize re-places the webviews from the loop, not from inside
// GTK's allocation.
void on_layout_size_allocate(GtkWidget*, GdkRectangle* area, void* data) {
  auto* bare = static_cast<Bare*>(data);
  if (area->width != bare->width || area->height != bare->height)
    g_idle_add(&place_later, bare);
}

void on_inapp_load_changed(WebKitWebView* view, WebKitLoadEvent event,
                           void* data) {
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* bare = static_cast<Bare*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "url", "s", uri ? uri : "");
  // The arguments travel as values: no script text is built from the URL.
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(bare->page),
      "if (typeof bareNav === 'function') bareNav(url);", -1,
      g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void open_inapp(Bare& bare, const char* url, int top) {
  bare.top = top;
  bare.open = true;
  if (!bare.inapp) {
    bare.inapp = webkit_web_view_new_with_context(bare.context);
    g_signal_connect(bare.inapp, "load-changed",
                     G_CALLBACK(&on_inapp_load_changed), &bare);
    gtk_layout_put(GTK_LAYOUT(bare.layout), bare.inapp, 0, top);
    gtk_widget_show(bare.inapp);
    // As nuve-desktop does on its first open: the new webview's start
    // address, then the same address once more.
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(bare.inapp), url);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(bare.inapp), url);
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(bare.inapp), url);
    gtk_widget_show(bare.inapp);
  }
  place(bare);
  gtk_widget_grab_focus(bare.inapp);
}

void close_inapp(Bare& bare) {
  bare.open = false;
  if (bare.inapp) gtk_widget_hide(bare.inapp);
  place(bare);
  gtk_widget_grab_focus(bare.page);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                    WebKitScriptMessageReply* reply, void* data) {
  auto* bare = static_cast<Bare*>(data);
  auto property = [&](const char* name) {
    return jsc_value_object_get_property(message, name);
  };
  JSCValue* cmd = property("cmd");
  char* what = jsc_value_to_string(cmd);
  if (g_strcmp0(what, "open") == 0) {
    JSCValue* url = property("url");
    JSCValue* top = property("top");
    char* text = jsc_value_to_string(url);
    open_inapp(*bare, text, static_cast<int>(jsc_value_to_double(top)));
    g_free(text);
    g_object_unref(top);
    g_object_unref(url);
  } else if (g_strcmp0(what, "close") == 0) {
    close_inapp(*bare);
  }
  g_free(what);
  g_object_unref(cmd);
  JSCValue* null = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, null);
  g_object_unref(null);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = bare_init(argc, "bare_browser")) return status;
  Bare bare;
  bare.context = bare_context();
  GtkWidget* window = bare_window_new();

  // Children of a GtkLayout do not raise the window's minimum size.
  bare.layout = gtk_layout_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(window), bare.layout);
  g_signal_connect(bare.layout, "size-allocate",
                   G_CALLBACK(&on_layout_size_allocate), &bare);

  bare.page = bare_view_with_handler(bare.context);
  g_signal_connect(
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(bare.page)),
      "script-message-with-reply-received::bare", G_CALLBACK(&on_message),
      &bare);
  gtk_layout_put(GTK_LAYOUT(bare.layout), bare.page, 0, 0);
  gtk_widget_set_size_request(bare.page, 1280, 840);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(bare.page), argv[1]);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(bare.page);
  gtk_main();
  return 0;
}
