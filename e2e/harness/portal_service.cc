// A desktop settings portal of the tests' own, on the session bus that
// DBUS_SESSION_BUS_ADDRESS names: it owns org.freedesktop.portal.Desktop
// and answers the Settings interface's ReadOne and Read for
// org.freedesktop.appearance color-scheme (Read wraps the value once more,
// as portals do). A stdin line "set <n>" changes the value and emits
// SettingChanged. Its first line on stdout is {"event":"ready"} once the
// name is owned; each call and change is one more JSON line. With the
// argument --read-only it has no ReadOne, as portals before version 2.
// The first value is the argument --scheme=<n> (default 0).

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "bus_service.h"

namespace {

using nlohmann::json;

constexpr char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s"/><arg type="s"/><arg type="v"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

constexpr char kName[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";

GDBusConnection* g_bus = nullptr;
uint32_t g_scheme = 0;
bool g_read_only = false;

void print(const json& line) { std::cout << line.dump() << std::endl; }

void on_call(GDBusConnection*, const char*, const char*, const char*,
             const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, void*) {
  const std::string name = method;
  if (name == "ReadAll") {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.NotSupported", "not here");
    return;
  }
  if (name == "ReadOne" && g_read_only) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod",
        "No such method ReadOne");
    print({{"event", name}, {"refused", true}});
    return;
  }
  const char* space = nullptr;
  const char* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &space, &key);
  print({{"event", name}, {"namespace", space}, {"key", key}});
  if (std::strcmp(space, kNamespace) != 0 || std::strcmp(key, kKey) != 0) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.portal.Error.NotFound",
        "Requested setting not found");
    return;
  }
  GVariant* value = g_variant_new_uint32(g_scheme);
  if (name == "Read") value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(v)", value));
}

GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                      const char*, GError**, void*) {
  return g_variant_new_uint32(g_read_only ? 1 : 2);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, void*) {
  char* text = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &text, &length, nullptr, nullptr) !=
      G_IO_STATUS_NORMAL) {
    exit(0);  // the test is done with us
  }
  unsigned scheme = 0;
  if (std::sscanf(text, "set %u", &scheme) == 1) {
    g_scheme = scheme;
    g_dbus_connection_emit_signal(
        g_bus, nullptr, kPath, kInterface, "SettingChanged",
        g_variant_new("(ssv)", kNamespace, kKey,
                      g_variant_new_uint32(scheme)),
        nullptr);
    g_dbus_connection_flush_sync(g_bus, nullptr, nullptr);
    print({{"event", "changed"}, {"scheme", scheme}});
  }
  g_free(text);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--read-only") == 0) g_read_only = true;
    if (std::strncmp(argv[i], "--scheme=", 9) == 0)
      g_scheme = static_cast<uint32_t>(std::strtoul(argv[i] + 9, nullptr, 10));
  }
  GError* error = nullptr;
  g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!g_bus) {
    print({{"event", "error"}, {"message", error->message}});
    return 1;
  }
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
                 &on_stdin, nullptr);
  static const GDBusInterfaceVTable kVTable = {&on_call, &on_property,
                                               nullptr, {}};
  if (!nuve::e2e::serve_on_bus(g_bus, kIntrospection, kPath, &kVTable, kName,
                               &error)) {
    print({{"event", "error"}, {"message", error->message}});
    return 1;
  }
  print({{"event", "ready"}});
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
