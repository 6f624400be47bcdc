/*
 * Drives find-in-page for one webview at a time and keeps the "n of m" label in step. Text typed
 * in the entry starts a search on the webview's WebKit find controller; its signals bring back the
 * total and whether a match was found, and the label is rewritten from both. The controller never
 * tells which match is selected, so the position is counted here, from 1, as the user steps.
 * Opening over another webview moves the signal handlers to that one's controller.
 */
#include "shell/gtk/find_bar.h"

#include <algorithm>
#include <string>

#include "shell/gtk/floating.h"
#include "shell/gtk/gtk_backend.h"

namespace nuve::shell::gtk {

namespace {

// Counting and searching must share these options, or the total would not fit the matches stepped
// through.
constexpr guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE |
                                 WEBKIT_FIND_OPTIONS_WRAP_AROUND;

constexpr char kStyle[] =
    "#nuve-find-bar { background: #2a2a2e; border: 1px solid #55555c; }"
    "#nuve-find-bar label { color: #f0f0f4; }";

// The signal handlers get the bar as a raw pointer in `data`, so none may run once it is
// destroyed. They are noexcept because no exception may unwind through GTK's C frames.
void on_text_changed(GtkEditable*, void* data) noexcept {
  static_cast<FindBar*>(data)->text_changed();
}

// TRUE keeps the key from the entry's own handling; other keys, Ctrl+Enter among them, return
// FALSE and reach it.
gboolean on_entry_key(GtkWidget*, GdkEventKey* key, void* data) noexcept {
  auto* bar = static_cast<FindBar*>(data);
  // The mask drops Caps Lock and Num Lock, which would otherwise make a plain Escape look
  // modified.
  const guint modifiers = key->state & gtk_accelerator_get_default_mod_mask();
  if (key->keyval == GDK_KEY_Escape && modifiers == 0) {
    bar->hide();
    return TRUE;
  }
  if ((key->keyval == GDK_KEY_Return || key->keyval == GDK_KEY_KP_Enter) &&
      (modifiers & ~GDK_SHIFT_MASK) == 0) {
    bar->step_current((modifiers & GDK_SHIFT_MASK) == 0);
    return TRUE;
  }
  return FALSE;
}

void on_next(GtkButton*, void* data) noexcept {
  static_cast<FindBar*>(data)->step_current(true);
}

void on_previous(GtkButton*, void* data) noexcept {
  static_cast<FindBar*>(data)->step_current(false);
}

void on_close(GtkButton*, void* data) noexcept {
  static_cast<FindBar*>(data)->hide();
}

// The count this signal carries is dropped: the total comes from "counted-matches" alone.
void on_found(WebKitFindController*, guint, void* data) noexcept {
  static_cast<FindBar*>(data)->found();
}

void on_not_found(WebKitFindController*, void* data) noexcept {
  static_cast<FindBar*>(data)->not_found();
}

void on_counted(WebKitFindController*, guint count, void* data) noexcept {
  static_cast<FindBar*>(data)->counted(count);
}

GtkWidget* icon_button(const char* icon, const char* tip, GCallback clicked,
                       FindBar* bar) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
  gtk_widget_set_tooltip_text(button, tip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  // A click leaves the keyboard in the entry, so Enter and Escape still reach on_entry_key.
  gtk_widget_set_can_focus(button, FALSE);
  g_signal_connect(button, "clicked", clicked, bar);
  return button;
}

}  // namespace

FindBar::FindBar(WindowRecord& window) : window_(window) {
  // A window of its own, raised over the webviews' windows; a child of the
  // layout with no request of its own, so the layout never changes.
  bar_ = make_floating_bar("nuve-find-bar", kStyle);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  entry_ = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 18);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find in page");
  count_ = gtk_label_new("");
  // Room for nine characters, so that going from "1 of 3" to "3 of 12" does not change the bar's
  // width.
  gtk_label_set_width_chars(GTK_LABEL(count_), 9);
  // The bar's own style provider does not reach its children, so the label needs one too.
  style_like_bar(count_, kStyle);
  gtk_box_pack_start(GTK_BOX(box), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), count_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box),
                     icon_button("go-up-symbolic", "Previous match",
                                 G_CALLBACK(&on_previous), this),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box),
                     icon_button("go-down-symbolic", "Next match",
                                 G_CALLBACK(&on_next), this),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box),
                     icon_button("window-close-symbolic", "Close",
                                 G_CALLBACK(&on_close), this),
                     FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar_.get()), box);
  // Only the contents are shown; the bar itself stays hidden until open().
  gtk_widget_show_all(box);
  g_signal_connect(entry_, "changed", G_CALLBACK(&on_text_changed), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(&on_entry_key), this);
  gtk_layout_put(GTK_LAYOUT(window_.layout.get()), bar_.get(), 0, 0);
}

// The controller belongs to the webview, which can outlive the bar, so its handlers must go first.
// There are none before the first open().
FindBar::~FindBar() {
  if (view_)
    g_signal_handlers_disconnect_by_data(controller(), this);
  g_signal_handlers_disconnect_by_data(entry_, this);
}

WebKitFindController* FindBar::controller() const {
  return webkit_web_view_get_find_controller(view_.get());
}

bool FindBar::visible() const { return gtk_widget_get_visible(bar_.get()); }

WebviewId FindBar::owner_of(GtkWidget* widget) const {
  if (widget == nullptr || !visible()) return 0;
  return (widget == bar_.get() || gtk_widget_is_ancestor(widget, bar_.get()))
             ? owner_
             : 0;
}

void FindBar::open(WebviewRecord& record) {
  // Hiding keeps the owner and its handlers, so opening again over the same webview must not
  // connect them twice.
  if (owner_ != record.id) {
    if (view_) {
      // Both calls need the old controller, so they come before view_ changes; the first clears
      // the old page's highlights.
      webkit_find_controller_search_finish(controller());
      g_signal_handlers_disconnect_by_data(controller(), this);
    }
    owner_ = record.id;
    view_ = GObjectPtr<WebKitWebView>::share(
        WEBKIT_WEB_VIEW(record.view.get()));
    WebKitFindController* find = controller();
    g_signal_connect(find, "found-text", G_CALLBACK(&on_found), this);
    g_signal_connect(find, "failed-to-find-text", G_CALLBACK(&on_not_found),
                     this);
    g_signal_connect(find, "counted-matches", G_CALLBACK(&on_counted), this);
  }
  // Shown first: a hidden widget asks for no width, and the bar is placed
  // by its width.
  gtk_widget_show(bar_.get());
  place();
  gtk_widget_grab_focus(entry_);
  // The text of the last search stays, selected, as in browsers; it is
  // found again in this page.
  search();
}

void FindBar::step(WebviewRecord& record, bool forward) {
  if (!visible() || owner_ != record.id) {
    open(record);
    return;
  }
  step_current(forward);
}

// Without known matches (none, or not counted yet) it searches afresh, whichever the direction.
// Otherwise the position wraps as the search does: with 12 matches, next from 12 gives 1 and
// previous from 1 gives 12.
void FindBar::step_current(bool forward) {
  if (!view_ || gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) return;
  if (matches_ == 0) {
    search();
    return;
  }
  if (forward) {
    webkit_find_controller_search_next(controller());
    current_ = current_ >= matches_ ? 1 : current_ + 1;
  } else {
    webkit_find_controller_search_previous(controller());
    current_ = current_ <= 1 ? matches_ : current_ - 1;
  }
  show_count();
}

void FindBar::hide() {
  if (!visible()) return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_.window.get()));
  // Asked before hiding, since owner_of() answers 0 for a hidden bar.
  const bool had_focus = owner_of(focus) != 0;
  gtk_widget_hide(bar_.get());
  if (view_) {
    webkit_find_controller_search_finish(controller());
    if (had_focus) gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
  }
}

void FindBar::owner_changed(WebviewRecord& record) {
  if (record.id != owner_ || !visible()) return;
  if (!gtk_widget_get_visible(record.view.get())) {
    hide();
    return;
  }
  place();
}

void FindBar::text_changed() { search(); }

// Starts over from no matches; the results arrive later through counted(), found() and
// not_found().
void FindBar::search() {
  if (!view_) return;
  matches_ = 0;
  current_ = 0;
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // An empty entry ends the search, which also removes the page's highlights.
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(controller());
    gtk_label_set_text(GTK_LABEL(count_), "");
    return;
  }
  webkit_find_controller_count_matches(controller(), text, kFindOptions,
                                       G_MAXUINT);
  webkit_find_controller_search(controller(), text, kFindOptions, G_MAXUINT);
}

// Keeps the position within the total: at 5, a count of 3 makes it 3, and a count of 0 makes it 0.
void FindBar::counted(unsigned count) {
  matches_ = count;
  if (count == 0) current_ = 0;
  current_ = std::min(current_, matches_);
  show_count();
}

// Stepping also leads here, so only an unset position becomes 1; one set by step_current() stays.
void FindBar::found() {
  if (current_ == 0) current_ = 1;
  show_count();
}

void FindBar::not_found() {
  current_ = 0;
  show_count();
}

void FindBar::show_count() {
  // A result may still arrive after the entry was emptied; the label then stays blank.
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) {
    gtk_label_set_text(GTK_LABEL(count_), "");
    return;
  }
  // The count and the found signal may come in either order. Found first shows "0 of 0" until the
  // count arrives; a count of 12 first shows "1 of 12" at once.
  const unsigned shown = matches_ == 0 ? 0 : std::max(current_, 1u);
  const std::string text =
      std::to_string(shown) + " of " + std::to_string(matches_);
  gtk_label_set_text(GTK_LABEL(count_), text.c_str());
}

void FindBar::place() {
  if (view_) float_over(GTK_WIDGET(view_.get()), bar_.get(), FloatCorner::kTopRight);
}

// The bar is made at the window's first find. Any shortcut other than kFind and kFindNext steps
// backwards.
void GtkBackend::find(WebviewRecord& record, Shortcut shortcut) {
  WindowRecord* window = find_window(record.window);
  if (!window) return;
  if (!window->find_bar) window->find_bar = std::make_unique<FindBar>(*window);
  if (shortcut == Shortcut::kFind) {
    window->find_bar->open(record);
  } else {
    window->find_bar->step(record, shortcut == Shortcut::kFindNext);
  }
}

// Despite the name, the download question and the fullscreen notice are told as well, where the
// window has them.
void GtkBackend::follow_find_bar(WebviewRecord& record) {
  WindowRecord* window = find_window(record.window);
  if (window && window->find_bar) window->find_bar->owner_changed(record);
  if (window && window->download_question)
    window->download_question->owner_changed(record);
  if (window && window->fullscreen_notice)
    window->fullscreen_notice->owner_changed(record);
}

}  // namespace nuve::shell::gtk
