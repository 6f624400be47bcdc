#ifndef NUVE_SHELL_GTK_ZOOM_STORE_H_
#define NUVE_SHELL_GTK_ZOOM_STORE_H_

#include <string>

#include "shell/gtk/data_file.h"
#include "shell/port/zoom.h"

namespace nuve::shell::gtk {

struct WebviewRecord;

// The zoom levels of the window's webviews, one per label, remembered in a
// file of the data folder. Written whole and atomically (a crash while
// writing leaves the old file) once the zooming has settled, and at the
// main window's close: a Ctrl+wheel gesture steps many times, and each
// write syncs the file on the UI thread. A broken file is ignored with one
// line on stderr and replaced at the next change. UI thread.
class ZoomStore {
 public:
  // `path` "": nothing is read or written (no data folder). `outcome`
  // hears how each write went.
  explicit ZoomStore(std::string path, DataFileOutcome outcome = {});
  ~ZoomStore();
  ZoomStore(const ZoomStore&) = delete;
  ZoomStore& operator=(const ZoomStore&) = delete;

  // Gives a new webview the level remembered for its label.
  void restore(WebviewRecord& record) const;
  // Sets `record`'s level and remembers it for its label, if it has one.
  void set(WebviewRecord& record, double level);
  // Writes a change not written yet.
  void flush();

 private:
  static int on_settled(void* data) noexcept;

  std::string path_;
  DataFileOutcome outcome_;
  ZoomLevels levels_;
  unsigned save_timer_ = 0;  // a GLib source, 0 when nothing is pending
};

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_ZOOM_STORE_H_
