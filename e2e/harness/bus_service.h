#ifndef NUVE_E2E_HARNESS_BUS_SERVICE_H_
#define NUVE_E2E_HARNESS_BUS_SERVICE_H_

#include <gio/gio.h>

namespace nuve::e2e {

// Serves the first interface of `introspection` at `path` with `vtable`
// and takes `name` on `bus`, as the desktop's own service would: the
// shape of each service the tests stand in for. False, with `error` set,
// when the bus refuses the name.
inline bool serve_on_bus(GDBusConnection* bus, const char* introspection,
                         const char* path, const GDBusInterfaceVTable* vtable,
                         const char* name, GError** error) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  g_dbus_connection_register_object(bus, path, node->interfaces[0], vtable,
                                    nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
  if (!owned) return false;
  g_variant_unref(owned);
  return true;
}

}  // namespace nuve::e2e

#endif  // NUVE_E2E_HARNESS_BUS_SERVICE_H_
