#ifndef NUVE_SHELL_GTK_FIND_BAR_H_
#define NUVE_SHELL_GTK_FIND_BAR_H_

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/port/backend.h"

namespace nuve::shell::gtk {

struct WindowRecord;
struct WebviewRecord;

// A window's find bar: the shell's own small bar floating over the top
// right of one webview (its owner), never part of the layout: an entry,
// the match count ("3 of 12"), previous, next and close. It finds as the
// user types, ignoring case and wrapping. UI thread.
class FindBar {
 public:
  explicit FindBar(WindowRecord& window);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Ctrl+F: shows the bar over `record`, with the focus in its entry.
  void open(WebviewRecord& record);
  // F3 / Shift+F3: the next or previous match; opens the bar when it is
  // not open over `record`.
  void step(WebviewRecord& record, bool forward);
  // Hides the bar; the focus goes back to its webview when it was in the
  // bar.
  void hide();
  // A webview moved, was resized or hidden: the bar follows its own, and
  // goes with it when it is hidden.
  void owner_changed(WebviewRecord& record);

  bool visible() const;
  // The webview the bar belongs to, when `widget` is part of the bar.
  WebviewId owner_of(GtkWidget* widget) const;
  WebviewId owner() const { return owner_; }

  // From the bar's signals.
  void text_changed();
  void step_current(bool forward);
  void counted(unsigned count);
  void found();
  void not_found();

 private:
  WebKitFindController* controller() const;
  void search();
  void place();
  void show_count();

  WindowRecord& window_;
  GObjectPtr<GtkWidget> bar_;  // an event box with a window of its own
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
  WebviewId owner_ = 0;
  GObjectPtr<WebKitWebView> view_;  // the owner's view while the bar is on it
  unsigned matches_ = 0;
  unsigned current_ = 0;  // from 1; 0 for none
};

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_FIND_BAR_H_
