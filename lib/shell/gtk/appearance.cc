/*
 * Follows the desktop's colour scheme through the settings portal on the session bus and passes
 * each value it can read to `changed_`. Once the bus is there, connected() subscribes to changes
 * and then asks for the current value; both paths meet in report(). The GLib callbacks carry a
 * bare `this`, so the destructor has to cancel the pending read and drop the subscription.
 */
#include "shell/gtk/appearance.h"

#include <string_view>
#include <utility>

#include "shell/gtk/session_bus.h"
#include "shell/gtk/ui_queue.h"

namespace nuve::shell::gtk {
namespace {

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettings[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";
// Deep enough for Read's double wrapping; a reply nested deeper is no
// answer we know.
constexpr int kMaxWrapping = 4;

}  // namespace

// Peels variants off until a uint32 appears. ReadOne's value is the number itself, found at depth
// 0; Read's is a variant around it, found at depth 1. `value` stays the caller's: `current` holds
// one reference of its own, handed on at each step and released at the end.
std::optional<uint32_t> portal_uint32(GVariant* value) {
  if (!value) return std::nullopt;
  GVariant* current = g_variant_ref(value);
  std::optional<uint32_t> number;
  for (int depth = 0; depth <= kMaxWrapping; ++depth) {
    if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) {
      number = g_variant_get_uint32(current);
      break;
    }
    if (!g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) break;
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  g_variant_unref(current);
  return number;
}

DesktopAppearance::DesktopAppearance(Changed changed)
    : changed_(std::move(changed)),
      cancel_(GObjectPtr<GCancellable>::take(g_cancellable_new())) {
  get_session_bus(cancel_.get(),
                  [this](GObjectPtr<GDBusConnection> bus, std::string) {
                    // Without a bus nothing is subscribed or read, and `changed_` is not called.
                    if (bus) connected(std::move(bus));
                  });
}

DesktopAppearance::~DesktopAppearance() {
  // A read still under way then ends with G_IO_ERROR_CANCELLED, on which on_read returns without
  // touching the object.
  g_cancellable_cancel(cancel_.get());
  if (bus_ && subscription_ != 0)
    g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void DesktopAppearance::connected(GObjectPtr<GDBusConnection> bus) {
  bus_ = std::move(bus);
  // Listening before reading: a switch between the two is not missed.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortal, kSettings, "SettingChanged", kPortalPath,
      kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, &on_setting_changed, this,
      nullptr);
  read("ReadOne");
}

void DesktopAppearance::read(const char* method) {
  // The call takes over the floating arguments, so they are not released here. A reply of another
  // type than "(v)" reaches on_read as an error.
  g_dbus_connection_call(bus_.get(), kPortal, kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kNamespace, kKey),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         cancel_.get(), &on_read, this);
}

void DesktopAppearance::on_read(GObject* source, GAsyncResult* result,
                                void* data) noexcept {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source),
                                                  result, &error);
  if (!reply) {
    const bool cancelled =
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    // Portals before version 2 have Read only.
    const bool unknown_method =
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_error_free(error);
    if (cancelled) return;  // `data` may be gone
    auto* self = static_cast<DesktopAppearance*>(data);
    // The flag allows one fallback only: if Read is unknown as well, the attempt ends instead of
    // repeating.
    if (unknown_method && !self->read_one_failed_) {
      self->read_one_failed_ = true;
      self->read("Read");
    }
    return;  // no portal, or no such setting: the toolkit's settings stand
  }
  auto* self = static_cast<DesktopAppearance*>(data);
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  run_guarded("desktop appearance", [&] { self->report(value); });
  g_variant_unref(value);
  g_variant_unref(reply);
}

void DesktopAppearance::on_setting_changed(GDBusConnection*, const char*,
                                           const char*, const char*,
                                           const char*, GVariant* parameters,
                                           void* data) noexcept {
  // g_variant_get needs a value that matches its format string, so another signature is turned
  // away first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // The two strings are borrowed from `parameters` and not freed; `value` is a new reference,
  // released below.
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  auto* self = static_cast<DesktopAppearance*>(data);
  // The subscription filters by namespace only, so changes of its other keys arrive here too.
  if (std::string_view(space) == kNamespace && std::string_view(key) == kKey)
    run_guarded("desktop appearance", [&] { self->report(value); });
  g_variant_unref(value);
}

void DesktopAppearance::report(GVariant* value) {
  const std::optional<uint32_t> number = portal_uint32(value);
  // A value without a number reports nothing, so the scheme told last stays in force.
  if (!number) return;
  changed_(color_scheme_from_desktop(*number));
}

}  // namespace nuve::shell::gtk
