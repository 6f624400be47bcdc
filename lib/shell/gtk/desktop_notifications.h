#ifndef NUVE_SHELL_GTK_DESKTOP_NOTIFICATIONS_H_
#define NUVE_SHELL_GTK_DESKTOP_NOTIFICATIONS_H_

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/port/notification.h"

namespace nuve::shell::gtk {

// Lets the engine grant notifications to pages of `origins` ("https://host")
// without asking, from their first script on; every other origin's request
// is refused by the webviews' permission handler. Call before the first
// webview.
void grant_notifications(WebKitWebContext* context,
                         const std::vector<std::string>& origins);

// Pages' notifications on the desktop's notification service
// (org.freedesktop.Notifications on the session bus), under the
// application's name, icon and desktop entry. The bus is asked for with
// the first notification, never before: a run without one costs nothing.
// UI thread only.
class DesktopNotifications {
 public:
  // `activate`: the user clicked one of ours; `token` is the desktop's
  // activation token for raising a window ("" when it sent none).
  DesktopNotifications(std::string product_name, std::string identifier,
                       std::function<void(const std::string& token)> activate);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // The engine's "show-notification" of `view`.
  void show(WebKitWebView* view, WebKitNotification* notification);

  // Called from the GLib callbacks.
  void page_closed(WebKitNotification* notification);
  void flush_withdrawn();
  void bus_ready(GObjectPtr<GDBusConnection> bus, const std::string& error);
  void notify_answered(uint64_t key, uint32_t desktop_id,
                       const std::string& error);
  void desktop_signal(const char* name, GVariant* parameters);

 private:
  struct Shown {
    uint64_t key = 0;
    GObjectPtr<WebKitNotification> page;
    std::string tag;
    DesktopNotification request;
    bool sent = false;       // Notify asked; desktop_id comes with its answer
    uint32_t desktop_id = 0;
    bool withdrawn = false;  // the page closed it, or a successor took its tag
  };

  void send(Shown& shown);
  void close_on_desktop(uint32_t desktop_id);
  // Forgets `it` without telling the page.
  std::list<Shown>::iterator forget(std::list<Shown>::iterator it);
  // Says once per run, on stderr, why notifications are not shown.
  void report_failure(const std::string& why);

  const std::string product_name_;
  const std::string identifier_;
  const std::function<void(const std::string&)> activate_;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusConnection> bus_;
  bool asked_for_bus_ = false;
  bool bus_failed_ = false;
  bool failure_reported_ = false;
  unsigned subscription_ = 0;
  unsigned flush_source_ = 0;
  NotificationBudget budget_;
  std::list<Shown> shown_;  // oldest first
  uint64_t next_key_ = 1;
  // From the desktop's ActivationToken, for the ActionInvoked that follows.
  uint32_t token_id_ = 0;
  std::string token_;
};

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_DESKTOP_NOTIFICATIONS_H_
