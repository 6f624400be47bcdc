/*
 * Passes the notifications of web pages to the desktop's notification service over the session
 * bus, and clicks back to the page. show() files an entry in shown_ and asks for the bus on first
 * use; entries filed before it arrives wait for bus_ready() to send them. The answer to each
 * Notify call is matched by key and gives the entry its desktop id, by which later desktop signals
 * find it. A page's close only marks the entry, and an idle flush withdraws it, which leaves a
 * successor with the same tag time to take over the id.
 */
#include "shell/gtk/desktop_notifications.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "shell/gtk/session_bus.h"
#include "shell/gtk/ui_queue.h"

namespace nuve::shell::gtk {
namespace {

// Serves as both the bus name and the interface name in the calls below.
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// The desktop keeps at most this many of ours in our books; older ones are
// withdrawn so a page that never closes any cannot grow them.
constexpr size_t kMaxShown = 64;

// Grants the listed origins and denies none by name. An address that yields no origin is skipped.
void on_initialize_permissions(WebKitWebContext* context,
                               void* data) noexcept {
  const auto* origins = static_cast<const std::vector<std::string>*>(data);
  GList* allowed = nullptr;
  for (const std::string& origin : *origins) {
    if (WebKitSecurityOrigin* made =
            webkit_security_origin_new_for_uri(origin.c_str()))
      allowed = g_list_prepend(allowed, made);
  }
  webkit_web_context_initialize_notification_permissions(context, allowed,
                                                         nullptr);
  g_list_free_full(allowed,
                   reinterpret_cast<GDestroyNotify>(&webkit_security_origin_unref));
}

void free_origins(void* data, GClosure*) noexcept {
  delete static_cast<std::vector<std::string>*>(data);
}

void on_page_closed(WebKitNotification* notification, void* data) noexcept {
  static_cast<DesktopNotifications*>(data)->page_closed(notification);
}

// Runs once per queueing: G_SOURCE_REMOVE ends the idle source after the flush.
gboolean on_flush(void* data) noexcept {
  static_cast<DesktopNotifications*>(data)->flush_withdrawn();
  return G_SOURCE_REMOVE;
}

void on_desktop_signal(GDBusConnection*, const char*, const char*, const char*,
                       const char* name, GVariant* parameters,
                       void* data) noexcept {
  static_cast<DesktopNotifications*>(data)->desktop_signal(name, parameters);
}

// The answer to one Notify, for the notification of `key`.
struct NotifyCall {
  DesktopNotifications* self;
  // A key instead of a pointer to the entry, because the entry may be erased before the answer
  // comes; a stale key then simply finds nothing.
  uint64_t key;
};

void on_notify_answer(GObject* bus, GAsyncResult* result, void* data) noexcept {
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus),
                                                  result, &error);
  // This must come before any use of call->self: the destructor cancels pending calls, and their
  // answers arrive when the object no longer exists.
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;  // its owner is gone
  }
  uint32_t id = 0;
  std::string why;
  if (reply) {
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
  } else {
    why = error ? error->message : "no answer";
  }
  if (error) g_error_free(error);
  run_guarded("notification answer",
              [&] { call->self->notify_answered(call->key, id, why); });
}

}  // namespace

// The handler gets its own copy of the origins, freed with the closure. Connect it before the
// context starts its web processes, as the engine asks for the permissions then.
void grant_notifications(WebKitWebContext* context,
                         const std::vector<std::string>& origins) {
  g_signal_connect_data(context, "initialize-notification-permissions",
                        G_CALLBACK(&on_initialize_permissions),
                        new std::vector<std::string>(origins), &free_origins,
                        GConnectFlags{});
}

DesktopNotifications::DesktopNotifications(
    std::string product_name, std::string identifier,
    std::function<void(const std::string& token)> activate)
    : product_name_(std::move(product_name)),
      identifier_(std::move(identifier)),
      activate_(std::move(activate)),
      cancel_(GObjectPtr<GCancellable>::take(g_cancellable_new())) {}

DesktopNotifications::~DesktopNotifications() {
  g_cancellable_cancel(cancel_.get());
  if (flush_source_ != 0) g_source_remove(flush_source_);
  if (subscription_ != 0)
    g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  // What is shown stays on the desktop; only our books go.
  for (Shown& shown : shown_)
    g_signal_handlers_disconnect_by_data(shown.page.get(), this);
}

void DesktopNotifications::show(WebKitWebView* view,
                                WebKitNotification* notification) {
  // Once the bus has failed, the first test decides and no budget is spent. The budget runs on the
  // monotonic clock, so setting the system time does not disturb it.
  if (bus_failed_ || !budget_.take(g_get_monotonic_time())) {
    // Refused: the page hears its notification closed.
    webkit_notification_close(notification);
    return;
  }
  PageNotification page;
  page.title = webkit_notification_get_title(notification)
                   ? webkit_notification_get_title(notification)
                   : "";
  page.body = webkit_notification_get_body(notification)
                  ? webkit_notification_get_body(notification)
                  : "";
  page.tag = webkit_notification_get_tag(notification)
                 ? webkit_notification_get_tag(notification)
                 : "";
  // A notification with the tag of one shown replaces it in place. The
  // engine has just closed the old one (withdrawn, not yet taken off the
  // desktop), so its desktop id is still ours to reuse.
  uint32_t replaces = 0;
  // Say "mail" is shown with desktop id 7 and the page sends another "mail": replaces becomes 7
  // and the old entry is forgotten, so the pending flush cannot close 7 under its successor. An
  // entry still without an id has nothing to replace and is left to notify_answered() or the
  // flush.
  if (!page.tag.empty()) {
    for (auto it = shown_.begin(); it != shown_.end();) {
      if (it->tag == page.tag && it->desktop_id != 0) {
        replaces = it->desktop_id;
        it = forget(it);
      } else {
        ++it;
      }
    }
  }
  // shown_ is a list, so this reference stays good while other entries are erased.
  Shown& shown = shown_.emplace_back();
  shown.key = next_key_++;
  shown.page = GObjectPtr<WebKitNotification>::share(notification);
  shown.tag = page.tag;
  shown.request =
      desktop_notification(page, product_name_, identifier_, replaces);
  g_signal_connect(notification, "closed", G_CALLBACK(&on_page_closed), this);
  // With 64 entries filed, the next makes 65 and the oldest goes; the new one sits at the back and
  // is never the one pushed out. If the oldest still awaits its id, notify_answered() will miss
  // its key and close it then.
  if (shown_.size() > kMaxShown) {
    if (shown_.front().desktop_id != 0)
      close_on_desktop(shown_.front().desktop_id);
    forget(shown_.begin());
  }

  // While the window is elsewhere, the taskbar flashes it.
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top) && !gtk_window_is_active(GTK_WINDOW(top)))
    gtk_window_set_urgency_hint(GTK_WINDOW(top), TRUE);

  // With a bus the entry goes out at once. Without one, only the first call asks for it; later
  // entries just wait in shown_.
  if (bus_) {
    send(shown_.back());
  } else if (!std::exchange(asked_for_bus_, true)) {
    get_session_bus(cancel_.get(),
                    [this](GObjectPtr<GDBusConnection> bus, std::string error) {
                      bus_ready(std::move(bus), error);
                    });
  }
}

void DesktopNotifications::bus_ready(GObjectPtr<GDBusConnection> bus,
                                     const std::string& error) {
  if (!bus) {
    bus_failed_ = true;
    report_failure(error);
    shown_.remove_if([this](Shown& shown) {
      g_signal_handlers_disconnect_by_data(shown.page.get(), this);
      return true;
    });
    return;
  }
  bus_ = std::move(bus);
  // The desktop's answers name its ids; those of other programs' are not
  // ours and are passed over.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kService, kService, nullptr, kPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &on_desktop_signal, this, nullptr);
  // Entries the page closed while waiting are never sent. The flush below drops them without a
  // desktop call, since they have no id.
  for (Shown& shown : shown_) {
    if (!shown.sent && !shown.withdrawn) send(shown);
  }
  flush_withdrawn();
}

void DesktopNotifications::send(Shown& shown) {
  // Together with a desktop_id of 0 this means an answer is on its way, which flush_withdrawn()
  // must tell apart from an entry never sent.
  shown.sent = true;
  const DesktopNotification& r = shown.request;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const std::string& action : r.actions)
    g_variant_builder_add(&actions, "s", action.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(r.desktop_entry.c_str()));
  // Both builders are used up by g_variant_new() and need no clearing. The NotifyCall passes to
  // on_notify_answer(), which runs and frees it even when the call is cancelled.
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", r.app_name.c_str(), r.replaces_id,
                    r.app_icon.c_str(), r.summary.c_str(), r.body.c_str(),
                    &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(),
      &on_notify_answer, new NotifyCall{this, shown.key});
}

void DesktopNotifications::notify_answered(uint64_t key, uint32_t desktop_id,
                                           const std::string& error) {
  for (auto it = shown_.begin(); it != shown_.end(); ++it) {
    if (it->key != key) continue;
    if (!error.empty()) {
      report_failure(error);
      forget(it);
      return;
    }
    // From here on the desktop's signals and a successor with the same tag can find this entry.
    it->desktop_id = desktop_id;
    // Closed by the page while the desktop was still answering.
    if (it->withdrawn) {
      close_on_desktop(desktop_id);
      forget(it);
    }
    return;
  }
  // Forgotten meanwhile (pushed out by newer ones): not ours to show.
  if (error.empty() && desktop_id != 0) close_on_desktop(desktop_id);
}

void DesktopNotifications::page_closed(WebKitNotification* notification) {
  // Compared by pointer, which is reliable because each entry holds a reference to its
  // notification.
  for (Shown& shown : shown_) {
    if (shown.page.get() != notification) continue;
    shown.withdrawn = true;
    // Taken off the desktop from the loop, not at once: when the engine
    // closes one for a successor with its tag, the successor comes next
    // and takes its place instead (show()).
    if (flush_source_ == 0) flush_source_ = g_idle_add(&on_flush, this);
    return;
  }
}

void DesktopNotifications::flush_withdrawn() {
  flush_source_ = 0;
  for (auto it = shown_.begin(); it != shown_.end();) {
    // Withdrawn entries fall into three cases: sent with id 0 waits for its answer, never sent
    // goes without a desktop call, and one with id 12, say, is closed on the desktop and then
    // goes.
    if (!it->withdrawn || (it->sent && it->desktop_id == 0)) {
      ++it;  // still shown, or its id is on the way (notify_answered)
      continue;
    }
    if (it->desktop_id != 0) close_on_desktop(it->desktop_id);
    it = forget(it);
  }
}

// The subscription names no signal, so all of the service's signals arrive and unknown ones fall
// through. Argument types are checked first because g_variant_get() requires a matching format.
void DesktopNotifications::desktop_signal(const char* name,
                                          GVariant* parameters) {
  const std::string_view signal = name ? name : "";
  uint32_t id = 0;
  if (signal == "ActivationToken" &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    // Kept with its id until the click it belongs to: a token for 7 followed by an action on 9
    // gives activate_ an empty string, not the wrong token.
    token_id_ = id;
    token_ = token;
    return;
  }
  if (signal == "ActionInvoked" &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (std::string_view(action) != "default") return;
    for (Shown& shown : shown_) {
      // Id 0 is refused because entries still waiting for an answer hold 0 and would match.
      if (shown.desktop_id != id || id == 0) continue;
      // Held across the calls: the page's click handler may close it.
      GObjectPtr<WebKitNotification> page = shown.page;
      activate_(token_id_ == id ? token_ : std::string());
      webkit_notification_clicked(page.get());
      return;
    }
    return;
  }
  if (signal == "NotificationClosed" &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
      if (it->desktop_id == id && id != 0) {
        // The desktop has already taken it down, so no CloseNotification is sent.
        forget(it);
        return;
      }
    }
  }
}

// Nobody waits for the answer, and the call has no cancellable, so destroying this object does not
// call it back.
void DesktopNotifications::close_on_desktop(uint32_t desktop_id) {
  if (!bus_) return;
  g_dbus_connection_call(bus_.get(), kService, kPath, kService,
                         "CloseNotification", g_variant_new("(u)", desktop_id),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

std::list<DesktopNotifications::Shown>::iterator DesktopNotifications::forget(
    std::list<Shown>::iterator it) {
  // The handler carries `this` and the page object may outlive the entry, so it is disconnected
  // before the reference goes. Callers in a loop must continue from the returned iterator.
  g_signal_handlers_disconnect_by_data(it->page.get(), this);
  return shown_.erase(it);
}

void DesktopNotifications::report_failure(const std::string& why) {
  // Only the first failure is written; later ones stay silent for the life of this object.
  if (std::exchange(failure_reported_, true)) return;
  std::fprintf(stderr, "%s: notifications cannot be shown: %s\n",
               product_name_.c_str(), why.c_str());
}

}  // namespace nuve::shell::gtk
