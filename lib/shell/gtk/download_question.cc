/*
 * Builds a hidden bar with a label and two buttons in the window's layout and reuses it for each
 * question. ask() records which webview the question belongs to, fills in the label and shows the
 * bar; owner_changed() then places it over that webview. A click passes through answer(), which
 * hides the bar and hands the owner's id to the callback. An owner of 0 means that no question is
 * open.
 */
#include "shell/gtk/download_question.h"

#include <utility>

#include "shell/gtk/floating.h"
#include "shell/gtk/gtk_backend.h"

namespace nuve::shell::gtk {

namespace {

constexpr char kStyle[] =
    "#nuve-download-question { background: #2a2a2e;"
    " border: 1px solid #55555c; }"
    "#nuve-download-question label { color: #f0f0f4; }"
    // The answers in colours of their own, told apart at a glance.
    "#nuve-download-allow { background: #2f6fd6; color: #ffffff; }"
    "#nuve-download-block { background: #8c2f39; color: #ffffff; }";

void on_allow(GtkButton*, void* data) noexcept {
  static_cast<DownloadQuestion*>(data)->answer(true);
}

void on_block(GtkButton*, void* data) noexcept {
  static_cast<DownloadQuestion*>(data)->answer(false);
}

}  // namespace

DownloadQuestion::DownloadQuestion(WindowRecord& window, Answered answered)
    : window_(window), answered_(std::move(answered)) {
  bar_ = GObjectPtr<GtkWidget>::share(gtk_event_box_new());
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(bar_.get()), TRUE);
  gtk_widget_set_name(bar_.get(), "nuve-download-question");
  auto css = GObjectPtr<GtkCssProvider>::take(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), kStyle, -1, nullptr);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  text_ = gtk_label_new("");
  GtkWidget* allow = gtk_button_new_with_label("Allow");
  GtkWidget* block = gtk_button_new_with_label("Block");
  gtk_widget_set_name(allow, "nuve-download-allow");
  gtk_widget_set_name(block, "nuve-download-block");
  // A provider added to a style context styles that widget alone, not its children, so each one
  // needs its own call.
  for (GtkWidget* styled : {bar_.get(), text_, allow, block}) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(styled),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_widget_set_can_focus(allow, FALSE);
  gtk_widget_set_can_focus(block, FALSE);
  g_signal_connect(allow, "clicked", G_CALLBACK(&on_allow), this);
  g_signal_connect(block, "clicked", G_CALLBACK(&on_block), this);
  gtk_box_pack_start(GTK_BOX(box), text_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), allow, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), block, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar_.get()), box);
  gtk_widget_show_all(box);
  // A show_all on the window must not reveal the bar without a question; the box inside is already
  // shown, so ask() need only show the bar.
  gtk_widget_set_no_show_all(bar_.get(), TRUE);
  gtk_layout_put(GTK_LAYOUT(window_.layout.get()), bar_.get(), 0, 0);
}

DownloadQuestion::~DownloadQuestion() = default;

void DownloadQuestion::ask(WebviewRecord& record, const std::string& host) {
  // A question still open for another webview is replaced here, and its owner gets no answer.
  owner_ = record.id;
  const std::string text = host + " wants to download files";
  gtk_label_set_text(GTK_LABEL(text_), text.c_str());
  gtk_widget_show(bar_.get());
  // Must follow the show: owner_changed() returns early while the bar is not visible.
  owner_changed(record);
}

void DownloadQuestion::dismiss(WebviewId owner) {
  if (owner != owner_) return;
  owner_ = 0;
  gtk_widget_hide(bar_.get());
}

void DownloadQuestion::owner_changed(WebviewRecord& record) {
  // The visible flag is separate from child-visible, so a bar hidden along with its webview still
  // passes and can reappear.
  if (record.id != owner_ || !gtk_widget_get_visible(bar_.get())) return;
  // Hidden with its webview; the question stays open until answered or
  // until the page goes.
  gtk_widget_set_child_visible(bar_.get(),
                               gtk_widget_get_visible(record.view.get()));
  float_over(record.view.get(), bar_.get(), FloatCorner::kTopLeft);
}

void DownloadQuestion::answer(bool allow) {
  // Cleared before the callback runs, so the callback may ask() again without its new owner being
  // wiped.
  const WebviewId owner = std::exchange(owner_, 0);
  gtk_widget_hide(bar_.get());
  if (owner != 0 && answered_) answered_(owner, allow);
}

}  // namespace nuve::shell::gtk
