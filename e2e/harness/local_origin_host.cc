// A test host, not the program: the program's own registrations (Browser
// state, command handler, start-up hook with the layout), the real shell,
// the default GTK backend and the e2e build's context, with window main
// pointed at the local origin address given on the command line. The
// program never sends a webview there itself, and the local scheme is
// unreachable from outside the process, so this host also reports the
// page's main resource exactly as the engine received it: one JSON line on
// stdout,
//   {"event":"served","uri":...,"mime":...,"hex":...}
//
// Usage: local_origin_host nuve://localhost/[path]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "browser_state.h"
#include "commands.h"
#include "generated_context.h"
#include "layout.h"
#include "shell/app.h"
#include "url/url.h"

namespace {

void print_line(const nlohmann::json& record) {
  std::printf("%s\n", record.dump().c_str());
  std::fflush(stdout);
}

void on_resource_data(GObject* source, GAsyncResult* result, gpointer) {
  auto* resource = WEBKIT_WEB_RESOURCE(source);
  gsize length = 0;
  GError* error = nullptr;
  guchar* data =
      webkit_web_resource_get_data_finish(resource, result, &length, &error);
  if (data == nullptr) {
    print_line({{"event", "failed"}, {"error", error->message}});
    g_error_free(error);
    return;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (gsize i = 0; i < length; ++i) {
    hex.push_back(kDigits[data[i] >> 4]);
    hex.push_back(kDigits[data[i] & 15]);
  }
  g_free(data);
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  const char* mime =
      response ? webkit_uri_response_get_mime_type(response) : nullptr;
  print_line({{"event", "served"},
              {"uri", webkit_web_resource_get_uri(resource)},
              {"mime", mime ? mime : ""},
              {"hex", hex}});
}

void report_main_resource(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  if (resource == nullptr) {
    print_line({{"event", "failed"}, {"error", "no main resource"}});
    return;
  }
  webkit_web_resource_get_data(resource, nullptr, &on_resource_data, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) report_main_resource(view);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri,
                        GError* error, gpointer) {
  print_line({{"event", "failed"}, {"uri", uri}, {"error", error->message}});
  return FALSE;
}

void find_web_view(GtkWidget* widget, gpointer found) {
  auto** view = static_cast<WebKitWebView**>(found);
  if (*view != nullptr) return;
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    *view = WEBKIT_WEB_VIEW(widget);
    return;
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), &find_web_view, found);
  }
}

// Runs on the UI thread once window main and its webview exist: the
// program's start-up hook, then the observer.
nuve::shell::Status on_host_startup(const nuve::shell::AppHandle& app) {
  nuve::shell::Status status = nuve::on_startup(app);
  WebKitWebView* view = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item && !view; item = item->next) {
    find_web_view(GTK_WIDGET(item->data), &view);
  }
  g_list_free(toplevels);
  if (view == nullptr) {
    print_line({{"event", "failed"}, {"error", "no webview in any window"}});
    return status;
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(&on_load_failed), nullptr);
  // The load is asynchronous, but should it have finished already, report.
  if (!webkit_web_view_is_loading(view) &&
      webkit_web_view_get_main_resource(view) != nullptr) {
    report_main_resource(view);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: local_origin_host URL\n");
    return 2;
  }
  auto url = nuve::url::parse(argv[1]);
  if (!url) {
    std::fprintf(stderr, "local_origin_host: bad URL %s\n", argv[1]);
    return 2;
  }
  nuve::shell::AppContext context = nuve::make_context();
  if (context.windows.empty()) {
    std::fprintf(stderr, "local_origin_host: the context has no window\n");
    return 2;
  }
  context.windows.front().url = url.value();
  nuve::shell::Builder builder;
  builder.register_state<nuve::Browser>();
  builder.register_command_handler(&nuve::dispatch_command);
  builder.register_startup_hook(&on_host_startup);
  const nuve::shell::Error error = std::move(builder).run(std::move(context));
  std::fprintf(stderr, "local_origin_host: %s\n", error.message.c_str());
  return 1;
}
