/*
 * Gives the user a way out of a page that covers the window: a short-lived notice over the
 * webview, and Escape. Enter and leave signals from each watched webview reach one notice per
 * window, made at the first entry, and its key handler then stays connected to the window. The
 * owner id is the shared state: nonzero means a page counts as full screen, whether or not the
 * notice is still visible. The timer only hides the notice, so Escape keeps working after the text
 * has gone.
 */
#include "shell/gtk/fullscreen_notice.h"

#include <string>

#include "shell/gtk/floating.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/port/foreign_page.h"

namespace nuve::shell::gtk {

namespace {

constexpr guint kNoticeSeconds = 4;

constexpr char kStyle[] =
    "#nuve-fullscreen-notice { background: #141418;"
    " border-radius: 6px; }"
    "#nuve-fullscreen-notice label { color: #f0f0f4; }";

// Run in the shell's private world: a page cannot replace what it calls.
constexpr char kExitScript[] =
    "if (document.fullscreenElement) document.exitFullscreen();";

// Before the page: Escape is the user's way out of a page that covers the
// window, so it is the one key a page never gets to keep while it is full
// screen (it could otherwise trap the user there).
gboolean on_window_key(GtkWidget*, GdkEventKey* key, void* data) noexcept {
  // The mask drops lock keys, so Escape still counts with Caps Lock or Num Lock on, while
  // Shift+Escape goes on to the page.
  const guint modifiers = key->state & gtk_accelerator_get_default_mod_mask();
  if (key->keyval != GDK_KEY_Escape || modifiers != 0) return FALSE;
  return static_cast<FullscreenNotice*>(data)->escape() ? TRUE : FALSE;
}

gboolean on_timer(void* data) noexcept {
  static_cast<FullscreenNotice*>(data)->expire();
  return G_SOURCE_REMOVE;
}

gboolean on_enter_fullscreen(WebKitWebView*, void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  GtkBackend* backend = record->backend;
  // Creating the notice and building its text can throw, and this handler is noexcept.
  run_guarded("fullscreen notice", [&] {
    WindowRecord* window = backend->window_record(record->window);
    if (!window) return;
    if (!window->fullscreen_notice)
      window->fullscreen_notice = std::make_unique<FullscreenNotice>(*window);
    window->fullscreen_notice->entered(*record);
  });
  return FALSE;  // the engine goes full screen
}

gboolean on_leave_fullscreen(WebKitWebView*, void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  WindowRecord* window = record->backend->window_record(record->window);
  if (window && window->fullscreen_notice)
    window->fullscreen_notice->left(record->id);
  return FALSE;
}

}  // namespace

FullscreenNotice::FullscreenNotice(WindowRecord& window) : window_(window) {
  // The layout takes over the new widget's floating reference in gtk_layout_put; this extra one is
  // the notice's own.
  notice_ = GObjectPtr<GtkWidget>::share(gtk_event_box_new());
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(notice_.get()), TRUE);
  gtk_widget_set_name(notice_.get(), "nuve-fullscreen-notice");
  auto css = GObjectPtr<GtkCssProvider>::take(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), kStyle, -1, nullptr);
  text_ = gtk_label_new("");
  for (GtkWidget* styled : {notice_.get(), text_}) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(styled),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_widget_set_margin_start(text_, 14);
  gtk_widget_set_margin_end(text_, 14);
  gtk_widget_set_margin_top(text_, 8);
  gtk_widget_set_margin_bottom(text_, 8);
  gtk_container_add(GTK_CONTAINER(notice_.get()), text_);
  gtk_widget_show(text_);
  gtk_widget_set_no_show_all(notice_.get(), TRUE);
  gtk_layout_put(GTK_LAYOUT(window_.layout.get()), notice_.get(), 0, 0);
  g_signal_connect(window_.window.get(), "key-press-event",
                   G_CALLBACK(&on_window_key), this);
}

FullscreenNotice::~FullscreenNotice() {
  // The timer and the key handler both hold a bare pointer to this object, so neither may outlive
  // it.
  stop_timer();
  if (window_.window)
    g_signal_handlers_disconnect_by_data(window_.window.get(), this);
}

void FullscreenNotice::entered(WebviewRecord& record) {
  owner_ = record.id;
  const std::string text =
      page_host(record.committed_url) + " is full screen — press Esc to exit";
  gtk_label_set_text(GTK_LABEL(text_), text.c_str());
  gtk_widget_show(notice_.get());
  // Has to follow the owner's assignment and the show, since owner_changed() does nothing without
  // both.
  owner_changed(record);
  // A second entry three seconds into the first notice gets its full four seconds, not the one
  // left over.
  stop_timer();
  timer_ = g_timeout_add_seconds(kNoticeSeconds, &on_timer, this);
}

void FullscreenNotice::left(WebviewId id) {
  // After escape() the owner is already 0, so the engine's own leave signal stops here, as does
  // one from a webview that is not the owner.
  if (id != owner_) return;
  owner_ = 0;
  stop_timer();
  gtk_widget_hide(notice_.get());
}

void FullscreenNotice::owner_changed(WebviewRecord& record) {
  if (record.id != owner_ || !gtk_widget_get_visible(notice_.get())) return;
  float_over(record.view.get(), notice_.get(), FloatCorner::kTopCentre);
}

bool FullscreenNotice::escape() {
  if (owner_ == 0) return false;
  // Looked up by id because the webview may have gone; the window leaves full screen either way.
  WebviewRecord* record = window_.backend->webview_by_id(owner_);
  if (record) {
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(record->view.get()), kExitScript, -1, kBridgeWorld,
        nullptr, nullptr, nullptr, nullptr);
  }
  // Should the page's document not answer, the window leaves full screen
  // anyway.
  gtk_window_unfullscreen(GTK_WINDOW(window_.window.get()));
  // Clearing the owner at once lets a second Escape through to the page.
  left(owner_);
  return true;
}

void FullscreenNotice::expire() {
  // GLib removes the source when on_timer returns; keeping the id would make stop_timer() remove a
  // source that no longer exists.
  timer_ = 0;
  gtk_widget_hide(notice_.get());
}

void FullscreenNotice::stop_timer() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

// The handlers keep the record's address, so it must stay valid while the view can emit these
// signals.
void watch_fullscreen(WebviewRecord& record) {
  g_signal_connect(record.view.get(), "enter-fullscreen",
                   G_CALLBACK(&on_enter_fullscreen), &record);
  g_signal_connect(record.view.get(), "leave-fullscreen",
                   G_CALLBACK(&on_leave_fullscreen), &record);
}

}  // namespace nuve::shell::gtk
