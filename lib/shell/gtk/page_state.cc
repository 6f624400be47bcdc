// The page-state watch of a webview: what its main frame shows, as a
// toolbar tells it (PageState), read from the engine's properties and load
// events whenever one of them changes.

#include <string>

#include "shell/gtk/gtk_backend.h"

namespace nuve::shell::gtk {
namespace {

// get_uri() names the committed document only while no load is pending: it
// switches to a load's target as soon as the load is asked for (ours, at
// once; the page's own, at its start, together with is-loading) and back
// when a load stops before it commits. With none pending it follows
// same-document navigations (history.pushState, fragments), which commit
// nothing.
bool names_committed_document(const WebviewRecord& record,
                              WebKitWebView* view) {
  return !webkit_web_view_is_loading(view) && record.requested_uri.empty() &&
         !record.error_page_requested;
}

// Connected after the backend's own handlers, so the record already says
// what they made of the event.
void report(WebviewRecord& record, WebKitWebView* view) {
  if (names_committed_document(record, view)) record.page_url = view_uri(view);
  PageState state;
  state.url = record.page_url;
  const char* title = webkit_web_view_get_title(view);
  state.title = title ? title : "";
  state.loading = webkit_web_view_is_loading(view);
  state.can_go_back = webkit_web_view_can_go_back(view);
  state.can_go_forward = webkit_web_view_can_go_forward(view);
  state.secure = record.page_secure;
  run_guarded("page state hook", [&] { record.hooks.on_page_state(state); });
}

// --- Signal handlers: UI thread, no exception may leave them. ---

void on_property_changed(WebKitWebView* view, GParamSpec*,
                         void* data) noexcept {
  report(*static_cast<WebviewRecord*>(data), view);
}

void on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem*,
                        GList*, void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  report(*record, WEBKIT_WEB_VIEW(record->view.get()));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event,
                     void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // The address at the commit is the new document's for sure; the engine
    // tells its certificate (and whether it accepted it) only now.
    record->page_url = view_uri(view);
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = GTlsCertificateFlags(0);
    record->page_secure =
        !record->error_page_shown && record->page_url.starts_with("https:") &&
        webkit_web_view_get_tls_info(view, &certificate, &errors) &&
        certificate != nullptr && errors == 0;
  }
  report(*record, view);
}

}  // namespace

void watch_page_state(WebviewRecord& record) {
  GtkWidget* view = record.view.get();
  for (const char* signal :
       {"notify::uri", "notify::title", "notify::is-loading"}) {
    g_signal_connect(view, signal, G_CALLBACK(&on_property_changed), &record);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed),
                   &record);
  g_signal_connect(
      webkit_web_view_get_back_forward_list(WEBKIT_WEB_VIEW(view)), "changed",
      G_CALLBACK(&on_history_changed), &record);
}

}  // namespace nuve::shell::gtk
