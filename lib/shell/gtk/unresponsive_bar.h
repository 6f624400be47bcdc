#ifndef NUVE_SHELL_GTK_UNRESPONSIVE_BAR_H_
#define NUVE_SHELL_GTK_UNRESPONSIVE_BAR_H_

#include <gtk/gtk.h>

#include <memory>

#include "shell/gtk/gobject_ptr.h"
#include "shell/port/responsiveness.h"

namespace nuve::shell::gtk {

struct WebviewRecord;

// Watches whether one webview's page still answers and, while it does
// not, shows the shell's bar over the top left of that webview only:
// "<host> is not responding", "Wait" and "Reload" (which ends the stuck
// web process and loads the page again). The window and every other
// webview keep working meanwhile: nothing here waits for the page.
// UI thread; owned by the webview's record.
class UnresponsiveBar {
 public:
  explicit UnresponsiveBar(WebviewRecord& record);
  ~UnresponsiveBar();
  UnresponsiveBar(const UnresponsiveBar&) = delete;
  UnresponsiveBar& operator=(const UnresponsiveBar&) = delete;

  // From the timer, the engine's signals and the bar's buttons.
  void tick();
  void answered();
  void engine_says(bool responsive);
  void wait();
  void reload();
  void place();

 private:
  void ask();
  void update();
  void build();

  WebviewRecord& record_;
  Responsiveness state_;
  GObjectPtr<GtkWidget> bar_;  // made the first time it shows
  GtkWidget* label_ = nullptr;
  guint timer_ = 0;
  // Answers to questions asked of a process outlive nothing: they find
  // the bar through this, and it is gone with the bar.
  std::shared_ptr<UnresponsiveBar*> self_;
};

// Starts watching `record`'s page (call once, when its signals are
// connected).
void watch_responsiveness(WebviewRecord& record);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_UNRESPONSIVE_BAR_H_
