/*
 * Shows an app's badge on the dock by broadcasting a D-Bus signal. The bus is asked for at the
 * first set; until it arrives only the latest badge is kept, and bus_ready sends that one. Later
 * badges go straight to emit, which records what was sent so that clear_at_exit knows whether to
 * clear.
 */
#include "shell/gtk/launcher_badge.h"

#include <utility>

#include "shell/gtk/session_bus.h"
#include "shell/port/launcher_entry.h"

namespace nuve::shell::gtk {
namespace {

constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";

}  // namespace

LauncherBadge::LauncherBadge(const std::string& identifier)
    : app_uri_(launcher_app_uri(identifier)),
      object_path_(launcher_object_path(identifier)),
      cancel_(GObjectPtr<GCancellable>::take(g_cancellable_new())) {}

// The pending bus request holds a bare `this`, so it is cancelled here.
LauncherBadge::~LauncherBadge() { g_cancellable_cancel(cancel_.get()); }

void LauncherBadge::set(const AppBadge& badge) {
  if (bus_) return emit(badge);
  wanted_ = badge;
  // True from the first call on, so the bus is requested once.
  if (std::exchange(asked_for_bus_, true)) return;
  get_session_bus(cancel_.get(),
                  [this](GObjectPtr<GDBusConnection> bus, std::string) {
                    // Without a bus there is no dock to tell: nothing to say.
                    if (bus) bus_ready(std::move(bus));
                  });
}

void LauncherBadge::bus_ready(GObjectPtr<GDBusConnection> bus) {
  bus_ = std::move(bus);
  if (wanted_) emit(*std::exchange(wanted_, std::nullopt));
}

void LauncherBadge::emit(const AppBadge& badge) {
  const LauncherCount count = launcher_count(badge);
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count",
                        g_variant_new_int64(count.count));
  g_variant_builder_add(&properties, "{sv}", "count-visible",
                        g_variant_new_boolean(count.visible));
  // g_variant_new consumes the builder; the null destination makes it a broadcast.
  g_dbus_connection_emit_signal(
      bus_.get(), nullptr, object_path_.c_str(), kInterface, "Update",
      g_variant_new("(sa{sv})", app_uri_.c_str(), &properties), nullptr);
  shown_ = badge;
}

void LauncherBadge::clear_at_exit() {
  if (!bus_ || shown_ == AppBadge{}) return;
  emit(AppBadge{});
  // Emitting only queues the message; without the flush the process could end before it is sent.
  g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

}  // namespace nuve::shell::gtk
