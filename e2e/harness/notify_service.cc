// A desktop notification service of the tests' own, on the session bus
// that DBUS_SESSION_BUS_ADDRESS names: it owns org.freedesktop.Notifications,
// answers Notify and CloseNotification as a desktop would, and writes one
// JSON line to stdout for each call and for each launcher-entry "Update"
// signal seen on the bus. A line "invoke <id> <action>" on stdin sends
// ActionInvoked for that notification (then NotificationClosed, as
// desktops do after a click). Its first line is {"event":"ready"} once the
// name is owned. With the argument --badges-only it owns no name and only
// records the launcher entry.

#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "bus_service.h"

namespace {

using nlohmann::json;

// The argument lists here, the g_variant_get formats and reply tuples in on_call, and the tuples
// given to emit describe the same signatures, so they have to change together.
constexpr char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

GDBusConnection* g_bus = nullptr;
// Incremented before use, so the first id is 1: a replaces_id of 0 means "new notification", which
// makes 0 unusable as an id.
uint32_t g_next_id = 0;

void print(const json& line) {
  // Compact dump escapes newlines inside strings, so one event stays one line. Invalid UTF-8 from
  // a caller is replaced instead of throwing, and std::endl flushes so that a reader on a pipe
  // gets the line at once.
  std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace)
            << std::endl;
}

// Broadcasts, as no destination is named. A floating `parameters`, fresh from g_variant_new, is
// consumed here, so callers don't unref it.
void emit(const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(g_bus, nullptr, kPath, kName, signal,
                                parameters, nullptr);
}

// Each branch replies exactly once, which also gives up the invocation. The last branch takes
// whatever the others don't name, so a method added to the XML needs its own branch before it.
void on_call(GDBusConnection*, const char* sender, const char*, const char*,
             const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, void*) {
  const std::string name = method;
  if (name == "Notify") {
    const char *app_name, *icon, *summary, *body;
    uint32_t replaces = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    int32_t timeout = 0;
    // The "&s" strings point into `parameters` and are not freed. The "as" iterator and the
    // "@a{sv}" dictionary belong to this function and are released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces,
                  &icon, &summary, &body, &actions, &hints, &timeout);
    json line = {{"event", "Notify"}, {"sender", sender},
                 {"app_name", app_name}, {"replaces_id", replaces},
                 {"app_icon", icon}, {"summary", summary}, {"body", body},
                 {"timeout", timeout}};
    json list = json::array();
    const char* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) list.push_back(action);
    g_variant_iter_free(actions);
    line["actions"] = list;
    const char* entry = nullptr;
    // A hint that is missing or not a string leaves the key out. `entry` points into `hints`, so
    // it is copied into the line before the unref.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry))
      line["desktop_entry"] = entry;
    g_variant_unref(hints);
    // With replaces_id 7 the answer is 7 and the counter stays put; with 0 on the first call it is
    // 1.
    const uint32_t id = replaces != 0 ? replaces : ++g_next_id;
    line["id"] = id;
    print(line);
    // Replying after print means the line is already written when the caller learns its id.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    uint32_t id = 0;
    g_variant_get(parameters, "(u)", &id);
    print({{"event", "CloseNotification"}, {"id", id}});
    // Reason 3 is the notification specification's "closed by a call to CloseNotification". The
    // signal goes out for any id, even one never handed out.
    emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "GetCapabilities") {
    const char* caps[] = {"actions", "body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(^as)", caps));
  } else {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "nuve-test", "nuve", "1", "1.2"));
  }
}

void on_update(GDBusConnection*, const char* sender, const char* path,
               const char*, const char*, GVariant* parameters, void*) {
  // Any program on the bus can send this signal with any arguments, so the type is checked before
  // g_variant_get, which requires a matching one.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) {
    print({{"event", "Update"}, {"malformed", true}});
    return;
  }
  const char* uri = nullptr;
  GVariant* properties = nullptr;
  g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
  json line = {{"event", "Update"}, {"sender", sender}, {"path", path},
               {"app_uri", uri}};
  gint64 count = 0;
  gboolean visible = FALSE;
  // The lookups match exact types: a count sent as int32 rather than int64 is left out, just like
  // an absent one, so a missing key differs from a count of 0.
  if (g_variant_lookup(properties, "count", "x", &count)) line["count"] = count;
  if (g_variant_lookup(properties, "count-visible", "b", &visible))
    line["count_visible"] = visible != FALSE;
  g_variant_unref(properties);
  print(line);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, void*) {
  char* text = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &text, &length, nullptr, nullptr) !=
      G_IO_STATUS_NORMAL) {
    // End of input lands here too, so closing the pipe is how the process is ended.
    exit(0);  // the test is done with us
  }
  unsigned id = 0;
  char action[64] = {};
  // 63 characters and the terminator fill `action`. "invoke 3 default" gives id 3 and "default";
  // the action ends at the first space, and lines that don't match are ignored.
  if (std::sscanf(text, "invoke %u %63s", &id, action) == 2) {
    emit("ActionInvoked", g_variant_new("(us)", id, action));
    emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
    // Flushed before "invoked" is printed, so a test that reads that line knows both signals have
    // left this process.
    g_dbus_connection_flush_sync(g_bus, nullptr, nullptr);
    print({{"event", "invoked"}, {"id", id}, {"action", action}});
  }
  g_free(text);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool badges_only = argc > 1 && std::strcmp(argv[1], "--badges-only") == 0;
  GError* error = nullptr;
  g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!g_bus) {
    print({{"event", "error"}, {"message", error->message}});
    return 1;
  }
  // No sender or object path is given, so updates from every program match. The callback runs from
  // the main loop, after "ready".
  g_dbus_connection_signal_subscribe(
      g_bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_update, nullptr, nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
                 &on_stdin, nullptr);
  if (!badges_only) {
    // No property getter or setter: the interface declares no properties.
    static const GDBusInterfaceVTable kVTable = {&on_call, nullptr, nullptr, {}};
    if (!nuve::e2e::serve_on_bus(g_bus, kIntrospection, kPath, &kVTable, kName,
                                 &error)) {
      print({{"event", "error"}, {"message", error->message}});
      return 1;
    }
  }
  // The bus delivers the match rule's signals only once it has it.
  g_dbus_connection_flush_sync(g_bus, nullptr, nullptr);
  // The flush only gets the bytes out. The bus handles one connection's messages in order, so a
  // reply to this call shows that the match rule sent earlier has been processed; the id itself is
  // not used.
  GVariant* ping = g_dbus_connection_call_sync(
      g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "GetId", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (ping) g_variant_unref(ping);
  print({{"event", "ready"}});
  // Nothing quits this loop; the process ends through exit in on_stdin.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
