#ifndef NUVE_SHELL_GTK_WINDOW_STATE_H_
#define NUVE_SHELL_GTK_WINDOW_STATE_H_

#include <gtk/gtk.h>

#include <string>

#include "shell/gtk/data_file.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/port/window_memory.h"

namespace nuve::shell::gtk {

// The primary window's size, place and maximised/fullscreen state, saved
// in the data folder when it closes and given back at the next start
// (port/window_memory.h decides how it fits the monitors there are now).
// UI thread.
class WindowStateStore {
 public:
  // `path` "": nothing is read or saved (no data folder). `outcome` hears
  // how each save went.
  explicit WindowStateStore(std::string path, DataFileOutcome outcome = {});
  ~WindowStateStore();
  WindowStateStore(const WindowStateStore&) = delete;
  WindowStateStore& operator=(const WindowStateStore&) = delete;

  // Before `window` is shown: `size` in, the configured size; out, the size
  // to give it. Places and maximises the window as it was saved; without a
  // saved state, shrinks a first start's size to the work area. True when
  // it placed the window itself (nothing is to centre it).
  bool restore(GtkWindow* window, LogicalSize& size, LogicalSize minimum);
  // Follows the window's size, place and state from now on.
  void watch(GtkWindow* window);
  // The window closes: what it was is saved.
  void save() const;

  // From the window's signals.
  void configured(GtkWindow* window);
  void state_changed(GdkWindowState state);

 private:
  std::string path_;
  DataFileOutcome outcome_;
  // Held: the window may be destroyed before this store goes.
  GObjectPtr<GtkWidget> watched_;
  SavedWindow current_;
};

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_WINDOW_STATE_H_
