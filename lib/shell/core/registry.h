#ifndef NUVE_SHELL_CORE_REGISTRY_H_
#define NUVE_SHELL_CORE_REGISTRY_H_

#include "private.h"  // first: only the shell library may include core/

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/context.h"
#include "shell/port/backend.h"

namespace nuve::shell {

// The windows, webviews and popups of the application by label, and the
// listeners of each window. Lookups may come from any thread; everything
// else is UI thread only. `mu_` guards the two label maps, never held
// across a call.
class Registry : public std::enable_shared_from_this<Registry> {
 public:
  struct WindowEntry {
    WindowId id = 0;
    std::string label;
  };
  struct WebviewEntry {
    WebviewId id = 0;
    std::string label;
    WindowId window = 0;
    std::string window_label;
  };

  Registry(Backend& backend, const AppContext& context)
      : backend_(backend), context_(context) {}

  // Any thread.
  std::optional<WindowEntry> find_window(std::string_view label) const;
  std::optional<WebviewEntry> find_webview(std::string_view label) const;
  std::optional<WebviewEntry> find_webview(WebviewId id) const;
  // Snapshots, in label order.
  std::vector<WindowEntry> list_windows() const;
  std::vector<WebviewEntry> list_webviews() const;
  std::vector<WebviewEntry> webviews_of(WindowId window) const;

  // Creates a configured window with its own webview, which shares its
  // label and fills its client area.
  Result<WindowId> create_window(const WindowConfig& config);
  // A webview whose ChildWebview has no new-window hook refuses new
  // windows. A window's own webview (`window_own`) answers them with the
  // shell's own answer instead (port/new_window.h), and keeps to the
  // service (core/site_navigation.h).
  Result<WebviewId> create_webview(WindowId window, ChildWebview child,
                                   LogicalPosition position, LogicalSize size,
                                   bool window_own = false);
  // The backend made a popup for a page of `opener`: registers it, names it
  // and says how it answers new windows of its own.
  PopupSpec register_popup(WebviewId opener, WindowId window,
                           WebviewId webview);

  void add_window_listener(WindowId window, WindowListener listener);
  void notify_window_listeners(WindowId window, const WindowEvent& event);

  struct Gone {
    std::vector<WebviewId> webviews;
    std::vector<std::string> labels;
  };
  // Window `window` was destroyed: forgets it, its webviews and its
  // listeners; what went.
  Gone forget_window(WindowId window);
  // Closes the popups opened from the webviews labelled in `gone`, and,
  // since each closing reports its window destroyed, those they opened.
  void close_popups_of(const std::vector<std::string>& gone);

 private:
  const WindowConfig* window_config(std::string_view label) const;
  // What the backend asks about a new window from webview `label`: the
  // program's `hook`, or with none the shell's own answer, or, when
  // `own_popups` is false too, always kDeny.
  std::function<NewWindowAction(const NewWindowRequest&)> new_window_handler(
      std::string label, NewWindowHook hook, bool own_popups);

  Backend& backend_;
  const AppContext& context_;

  mutable std::mutex mu_;
  std::map<std::string, WindowEntry, std::less<>> windows_;
  std::map<std::string, WebviewEntry, std::less<>> webviews_;

  // UI thread only.
  std::map<WindowId, std::vector<WindowListener>> window_listeners_;
  // Open popups by label, each with the label of the webview that opened
  // it and its window.
  struct Popup {
    std::string opener;
    WindowId window = 0;
  };
  std::map<std::string, Popup, std::less<>> popups_;
  uint64_t popups_made_ = 0;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_CORE_REGISTRY_H_
