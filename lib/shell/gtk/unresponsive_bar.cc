#include "shell/gtk/unresponsive_bar.h"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/floating.h"
#include "shell/gtk/gtk_backend.h"

namespace nuve::shell::gtk {

namespace {

constexpr char kStyle[] =
    "#nuve-unresponsive-bar { background: #3d2e0a; border: 1px solid "
    "#8a6a1f; }"
    "#nuve-unresponsive-bar label { color: #ffe6a8; }"
    "#nuve-unresponsive-bar button { background: #f5b83d; color: #1a1405; "
    "border: none; box-shadow: none; text-shadow: none; }";

int64_t now_us() { return g_get_monotonic_time(); }

// The question: a script in the shell's own world, which no page can see
// or slow down; it runs on the page's main thread, so a page stuck there
// leaves it unanswered. An error (a process that ended, a document being
// replaced) is an answer too: something answered.
void on_answer(GObject* view, GAsyncResult* result, void* data) noexcept {
  auto* bar = static_cast<std::weak_ptr<UnresponsiveBar*>*>(data);
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
          WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  g_clear_error(&error);
  if (auto alive = bar->lock()) (*alive)->answered();
  delete bar;
}

gboolean on_tick(void* data) noexcept {
  static_cast<UnresponsiveBar*>(data)->tick();
  return G_SOURCE_CONTINUE;
}

void on_responsive_changed(GObject* view, GParamSpec*, void* data) noexcept {
  static_cast<UnresponsiveBar*>(data)->engine_says(
      webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)));
}

// A new process takes over with the next load: nothing is stuck any more.
void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                   void* data) noexcept {
  static_cast<UnresponsiveBar*>(data)->answered();
}

void on_view_moved(GtkWidget*, GdkRectangle*, void* data) noexcept {
  static_cast<UnresponsiveBar*>(data)->place();
}

void on_view_shown(GObject*, GParamSpec*, void* data) noexcept {
  static_cast<UnresponsiveBar*>(data)->tick();
}

void on_wait(GtkButton*, void* data) noexcept {
  static_cast<UnresponsiveBar*>(data)->wait();
}

void on_reload(GtkButton*, void* data) noexcept {
  static_cast<UnresponsiveBar*>(data)->reload();
}

}  // namespace

UnresponsiveBar::UnresponsiveBar(WebviewRecord& record)
    : record_(record), self_(std::make_shared<UnresponsiveBar*>(this)) {
  GtkWidget* view = record_.view.get();
  g_signal_connect(view, "notify::is-web-process-responsive",
                   G_CALLBACK(&on_responsive_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_terminated),
                   this);
  g_signal_connect(view, "size-allocate", G_CALLBACK(&on_view_moved), this);
  g_signal_connect(view, "notify::visible", G_CALLBACK(&on_view_shown), this);
  timer_ = g_timeout_add(Responsiveness::kAskEveryUs / 1000, &on_tick, this);
}

UnresponsiveBar::~UnresponsiveBar() {
  if (timer_) g_source_remove(timer_);
  g_signal_handlers_disconnect_by_data(record_.view.get(), this);
  if (bar_) gtk_widget_destroy(bar_.get());
}

void UnresponsiveBar::tick() {
  if (!state_.pending()) ask();
  update();
}

void UnresponsiveBar::ask() {
  state_.asked(now_us());
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(record_.view.get()), "0", -1, kBridgeWorld, nullptr,
      nullptr, &on_answer, new std::weak_ptr<UnresponsiveBar*>(self_));
}

void UnresponsiveBar::answered() {
  state_.answered();
  update();
}

void UnresponsiveBar::engine_says(bool responsive) {
  if (responsive) {
    answered();
    return;
  }
  state_.asked(now_us());
  update();
}

void UnresponsiveBar::wait() {
  state_.wait(now_us());
  update();
}

// The stuck process cannot be asked to leave: it is ended (the engine then
// reports no crash, and nothing else is reloaded), and the page loads again
// in a new one, as any load of the shell's own.
void UnresponsiveBar::reload() {
  auto* view = WEBKIT_WEB_VIEW(record_.view.get());
  const std::string url =
      record_.error_page_shown ? record_.failed_uri : view_uri(view);
  webkit_web_view_terminate_web_process(view);
  state_.answered();
  update();
  if (!url.empty()) (void)record_.backend->navigate(record_.id, url);
}

void UnresponsiveBar::update() {
  GtkWidget* view = record_.view.get();
  const bool show =
      state_.stuck(now_us()) && gtk_widget_get_visible(view) &&
      GTK_IS_LAYOUT(gtk_widget_get_parent(view));
  if (!show) {
    if (bar_) gtk_widget_hide(bar_.get());
    return;
  }
  if (!bar_) build();
  const std::string text = not_responding_text(
      record_.error_page_shown ? record_.failed_uri
                               : view_uri(WEBKIT_WEB_VIEW(view)));
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  if (!gtk_widget_get_visible(bar_.get())) {
    gtk_widget_show(bar_.get());
    place();
  }
}

void UnresponsiveBar::build() {
  bar_ = make_floating_bar("nuve-unresponsive-bar", kStyle);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  label_ = gtk_label_new("");
  style_like_bar(label_, kStyle);
  gtk_box_pack_start(GTK_BOX(box), label_, FALSE, FALSE, 4);
  for (auto [text, clicked] :
       {std::pair{"Wait", G_CALLBACK(&on_wait)},
        std::pair{"Reload", G_CALLBACK(&on_reload)}}) {
    GtkWidget* button = gtk_button_new_with_label(text);
    style_like_bar(button, kStyle);
    // The page keeps the keyboard: the bar is for the pointer.
    gtk_widget_set_can_focus(button, FALSE);
    g_signal_connect(button, "clicked", clicked, this);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(bar_.get()), box);
  gtk_widget_show_all(box);
  gtk_layout_put(GTK_LAYOUT(gtk_widget_get_parent(record_.view.get())),
                 bar_.get(), 0, 0);
}

void UnresponsiveBar::place() {
  if (bar_ && gtk_widget_get_visible(bar_.get()))
    float_over(record_.view.get(), bar_.get(), FloatCorner::kTopLeft);
}

void watch_responsiveness(WebviewRecord& record) {
  record.unresponsive = std::make_unique<UnresponsiveBar>(record);
}

}  // namespace nuve::shell::gtk
