// New windows that pages ask for: links handed to the desktop's default
// browser, and popup windows (window.open) of the shell's own, each a plain
// window whose one webview is related to its opener so that
// window.opener and postMessage work between the two.

#include <algorithm>
#include <string>
#include <string_view>

#include "shell/fatal.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/port/new_window.h"
#include "url/url.h"

namespace nuve::shell::gtk {

namespace {

// --- Signal handlers of a popup's webview: UI thread, no exceptions. ---

void on_popup_ready_to_show(WebKitWebView*, void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  record->backend->popup_ready(record->id);
}

void on_popup_close(WebKitWebView*, void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  record->backend->popup_close_requested(record->id);
}

// The window's title follows the page's; until the page has one, its
// address stands in.
void on_popup_title(WebKitWebView* view, GParamSpec*, void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  GtkWidget* window = gtk_widget_get_toplevel(record->view.get());
  if (!GTK_IS_WINDOW(window)) return;
  const char* title = webkit_web_view_get_title(view);
  if (!title || !*title) title = webkit_web_view_get_uri(view);
  gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}

// The engine focuses a popup's view when its opener asks for it again
// (window.open with the popup's name, a second click on "Sign in") or the
// popup's page calls window.focus(): its window comes to the front rather
// than staying behind the opener.
void on_popup_grab_focus(GtkWidget* view, void*) noexcept {
  GtkWidget* window = gtk_widget_get_toplevel(view);
  if (!GTK_IS_WINDOW(window) || !gtk_widget_get_visible(window) ||
      gtk_window_is_active(GTK_WINDOW(window)))
    return;
  // With the time of the user's last input here (the click that asked),
  // which a window manager's focus stealing prevention accepts.
  gtk_window_present(GTK_WINDOW(window));
}

// The free part of the monitor `window` is on (or of the primary one),
// in GTK's logical units; {0, 0} when the display names none.
LogicalSize work_area_of(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkWindow* surface = gtk_widget_get_window(window);
  GdkMonitor* monitor =
      surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {static_cast<double>(area.width), static_cast<double>(area.height)};
}


}  // namespace

NewWindowAction GtkBackend::answer_new_window(WebviewRecord& opener,
                                              WebKitNavigationAction* action) {
  if (!opener.hooks.on_new_window || !action) return NewWindowAction::kDeny;
  NewWindowRequest request;
  WebKitURIRequest* target = webkit_navigation_action_get_request(action);
  const char* uri = target ? webkit_uri_request_get_uri(target) : nullptr;
  // window.open() without an address opens about:blank.
  request.url = uri && *uri ? uri : "about:blank";
  request.link_click = webkit_navigation_action_get_navigation_type(action) ==
                       WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  request.user_gesture = webkit_navigation_action_is_user_gesture(action);
  NewWindowAction verdict = NewWindowAction::kDeny;
  run_guarded("new-window hook",
              [&] { verdict = opener.hooks.on_new_window(request); });
  // Carried out from the loop, after the engine has finished with its
  // question; a GET of the address alone (a POST's body stays behind).
  const WebviewId id = opener.id;
  if (verdict == NewWindowAction::kLoadHere) {
    post_to_ui([this, id, url = request.url] { (void)navigate(id, url); });
  } else if (verdict == NewWindowAction::kOpenExternal) {
    post_to_ui([this, url = request.url] { (void)open_external(url); });
  }
  return verdict;
}

GtkWidget* GtkBackend::open_popup(WebviewRecord& opener) {
  check_ui_thread();
  WindowRecord* parent = find_window(opener.window);
  if (!parent || !hooks_.on_popup_opened) return nullptr;

  // Hidden until the engine says its features are known (popup_ready).
  // Not the configured window: another start of the program brings that
  // one forward, never a popup.
  WindowConfig config;
  config.label.clear();
  config.inner_size = kPopupDefaultSize;
  config.visible = false;
  auto window_id = create_window(config, Icon{});
  if (!window_id) return nullptr;
  WindowRecord* window = find_window(window_id.value());
  window->popup = true;
  GtkWindow* popup = GTK_WINDOW(window->window.get());
  GtkWindow* opener_window = GTK_WINDOW(parent->window.get());
  // Above its opener's window and centred on it, with its icon.
  gtk_window_set_transient_for(popup, opener_window);
  gtk_window_set_position(popup, GTK_WIN_POS_CENTER_ON_PARENT);
  if (GdkPixbuf* icon = gtk_window_get_icon(opener_window))
    gtk_window_set_icon(popup, icon);

  auto* opener_view = WEBKIT_WEB_VIEW(opener.view.get());
  NewView made;
  made.settings = webkit_web_view_get_settings(opener_view);
  made.related = opener_view;
  made.take_file_drops = opener.take_file_drops;
  made.size = kPopupDefaultSize;
  auto added = add_webview(*window, made);
  if (!added) {
    (void)close_window(window_id.value());
    return nullptr;
  }
  WebviewRecord* record = added.value();
  PopupSpec spec;
  run_guarded("popup registration", [&] {
    spec = hooks_.on_popup_opened(opener.id, window_id.value(), record->id);
  });
  if (spec.label.empty()) {
    (void)close_window(window_id.value());
    return nullptr;
  }
  window->label = spec.label;
  opener.popup = record->id;
  record->hooks.on_new_window = std::move(spec.on_new_window);
  GtkWidget* view = record->view.get();
  gtk_widget_set_name(view, spec.label.c_str());
  g_signal_connect(view, "ready-to-show", G_CALLBACK(&on_popup_ready_to_show),
                   record);
  g_signal_connect(view, "close", G_CALLBACK(&on_popup_close), record);
  g_signal_connect(view, "notify::title", G_CALLBACK(&on_popup_title), record);
  g_signal_connect(view, "grab-focus", G_CALLBACK(&on_popup_grab_focus),
                   nullptr);
  // The engine takes the view as it is; the layout and the record hold it.
  return view;
}

void GtkBackend::popup_ready(WebviewId popup) {
  WebviewRecord* record = find_webview(popup);
  WindowRecord* window = record ? find_window(record->window) : nullptr;
  if (!window) return;
  GtkWidget* widget = window->window.get();
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(
      webkit_web_view_get_window_properties(
          WEBKIT_WEB_VIEW(record->view.get())),
      &asked);
  // Measured on the opener's monitor: the popup is centred over it.
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(widget));
  const LogicalSize size =
      popup_size(asked.width, asked.height,
                 work_area_of(parent ? GTK_WIDGET(parent) : widget));
  const int width = std::max(1, to_widget_units(size.width));
  const int height = std::max(1, to_widget_units(size.height));
  gtk_window_set_default_size(GTK_WINDOW(widget), width, height);
  gtk_widget_set_size_request(record->view.get(), width, height);
  const int scale = gtk_widget_get_scale_factor(widget);
  window->initial_size = size;
  window->reported_size = {to_physical(width, scale),
                           to_physical(height, scale)};
  gtk_window_present(GTK_WINDOW(widget));
}

WebviewRecord* GtkBackend::poster(WebviewRecord& owner, int opener_depth) {
  WebviewRecord* record = &owner;
  for (; record && opener_depth > 0; --opener_depth)
    record = record->popup ? find_webview(record->popup) : nullptr;
  return record;
}

void GtkBackend::popup_close_requested(WebviewId popup) {
  WebviewRecord* record = find_webview(popup);
  if (!record) return;
  // From the loop: the engine is still inside its signal.
  post_to_ui([this, window = record->window] { (void)close_window(window); });
}

Status GtkBackend::close_window(WindowId id) {
  check_ui_thread();
  WindowRecord* record = find_window(id);
  if (!record) return Error{"window not found"};
  // "destroy" reports it (window_destroyed).
  gtk_widget_destroy(record->window.get());
  return Status::ok_status();
}

Status GtkBackend::open_external(const std::string& url) {
  check_ui_thread();
  auto parsed = url::parse(url);
  if (!parsed || !parsed->is_http_or_https()) {
    return Error{"only http(s) addresses are opened"};
  }
  GError* error = nullptr;
  // Through the desktop portal where there is one, else the default
  // handler of the address's scheme. The address as we parsed it, so the
  // desktop reads what we checked.
  if (!gtk_show_uri_on_window(nullptr, parsed->href().c_str(),
                              GDK_CURRENT_TIME, &error)) {
    Error failed{error ? error->message : "the address could not be opened"};
    if (error) g_error_free(error);
    return failed;
  }
  return Status::ok_status();
}

}  // namespace nuve::shell::gtk
