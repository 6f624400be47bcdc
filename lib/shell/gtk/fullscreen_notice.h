#ifndef NUVE_SHELL_GTK_FULLSCREEN_NOTICE_H_
#define NUVE_SHELL_GTK_FULLSCREEN_NOTICE_H_

#include <gtk/gtk.h>

#include "shell/gtk/gobject_ptr.h"
#include "shell/port/backend.h"

namespace nuve::shell::gtk {

struct WindowRecord;
struct WebviewRecord;

// While a page of the window is full screen: the shell's own notice,
// "<host> is full screen — press Esc to exit", over the top of its
// webview for a few seconds, and Escape, which always leaves full screen.
// UI thread.
class FullscreenNotice {
 public:
  explicit FullscreenNotice(WindowRecord& window);
  ~FullscreenNotice();
  FullscreenNotice(const FullscreenNotice&) = delete;
  FullscreenNotice& operator=(const FullscreenNotice&) = delete;

  // The page of `record` went full screen, or left it.
  void entered(WebviewRecord& record);
  void left(WebviewId id);
  // A webview moved, was resized or hidden: the notice follows its own.
  void owner_changed(WebviewRecord& record);
  // Leaves full screen; false when no page of the window is.
  bool escape();
  // The notice's time is up.
  void expire();

 private:
  void stop_timer();

  WindowRecord& window_;
  GObjectPtr<GtkWidget> notice_;  // an event box with a window of its own
  GtkWidget* text_ = nullptr;
  WebviewId owner_ = 0;
  guint timer_ = 0;
};

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_FULLSCREEN_NOTICE_H_
