#include "check_window.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain.h"
#include "url/url.h"

namespace nuve::gen_context {
namespace {

// Boolean window settings the configuration may give, by JSON key: the
// WindowConfig field each sets (none when the shell has nothing to set),
// and for a setting the GTK backend cannot honour both ways, the one value
// it can and why the other is refused. Only the settings given are
// generated; the rest stay at WindowConfig's defaults.
struct WindowFlag {
  std::string_view key;
  std::string_view field;
  std::optional<bool> only = std::nullopt;
  std::string_view why = {};
};

constexpr WindowFlag kWindowFlags[] = {
    {"centered", "center"},
    {"openAtStart", "create", true, "nothing creates a window after start-up"},
    {"keepOnScreen", "", false,
     "the window keeps its configured size, whatever the screen's work area"},
    {"resizable", "resizable"},
    {"maximizable", "", true,
     "GTK 3 has no per-window switch for the maximize button"},
    {"minimizable", "", true,
     "GTK 3 has no per-window switch for the minimize button"},
    {"closable", "closable"},
    {"decorated", "decorations"},
    {"visible", "visible", true, "nothing shows a hidden window later"},
    {"focusedAtStart", "focus"},
    {"focusable", "focusable"},
    {"fullscreen", "fullscreen"},
    {"maximized", "maximized"},
    {"transparent", "transparent"},
    {"keepAbove", "always_on_top"},
    {"keepBelow", "always_on_bottom"},
    {"hiddenFromTaskbar", "skip_taskbar"},
    {"hiddenFromScreenCapture", "", false,
     "X11 cannot keep a window out of screen captures"},
    {"shadow", "", true, "the window manager draws the window's shadow"},
    {"privateSession", "incognito"},
    {"zoomShortcuts", "", false,
     "the engine has no zoom shortcuts and the shell adds none"},
    {"javascript", "javascript"},
    {"fileDrop", "drag_drop"},
    {"developerTools", "devtools"},
};

// Window settings refused whatever their value.
constexpr std::pair<std::string_view, std::string_view> kRefusedWindowKeys[] = {
    {"autofill", "WebKitGTK has no form autofill to switch on or off"},
};

// Refuses keys a window does not have; those of kRefusedWindowKeys first,
// so that they are refused with their reason, not as unknown.
void check_window_keys(const json& object, const Where& where) {
  std::vector<std::string_view> known = {
      "label",        "title",    "address", "innerSize", "minInnerSize",
      "maxInnerSize", "position", "theme",   "userAgent", "signInHosts"};
  for (const WindowFlag& flag : kWindowFlags) known.push_back(flag.key);
  for (const auto& [key, why] : kRefusedWindowKeys) {
    if (member(object, key) != nullptr)
      unsupported(where.at(key), why, "leave it out");
  }
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      fail(where.at(key), "unknown setting");
    }
  }
}

// The flags given, in kWindowFlags' order, as (WindowConfig field, value).
std::vector<std::pair<std::string, bool>> read_flags(const json& object,
                                                     const Where& where) {
  std::vector<std::pair<std::string, bool>> flags;
  for (const WindowFlag& flag : kWindowFlags) {
    const json* value = member(object, flag.key);
    if (value == nullptr) continue;
    if (!value->is_boolean()) fail(where.at(flag.key), "must be true or false");
    const bool on = value->get<bool>();
    if (flag.only && on != *flag.only) {
      unsupported(where.at(flag.key), flag.why,
                  *flag.only ? "must be true" : "must be false");
    }
    if (!flag.field.empty()) flags.emplace_back(flag.field, on);
  }
  return flags;
}

}  // namespace

Window read_window(const json& object, const Where& where,
                   std::string_view domain) {
  check_window_keys(object, where);

  Window window;
  window.label = get_string(object, "label", where);
  if (window.label.empty()) fail(where.at("label"), "must not be empty");
  window.title = get_line(object, "title", where);
  window.url = substitute_domain(get_string(object, "address", where), domain,
                                 where.at("address"));
  // Parsed again when the context is created; failing here keeps that
  // fatal stop out of reach.
  if (const nuve::url::ParseResult parsed = nuve::url::parse(window.url);
      !parsed) {
    fail(where.at("address"),
         "\"" + window.url + "\" is not an absolute URL: " +
             std::string(nuve::url::message(parsed.error())));
  }
  window.size = get_pair(object, "innerSize", where, false);
  window.min_size = get_pair(object, "minInnerSize", where, false);
  window.max_size = get_pair(object, "maxInnerSize", where, false);
  window.position = get_pair(object, "position", where, true);
  if (window.min_size && window.max_size &&
      (window.max_size->first < window.min_size->first ||
       window.max_size->second < window.min_size->second)) {
    fail(where.at("maxInnerSize"), "smaller than minInnerSize");
  }
  if (const json* theme = member(object, "theme");
      theme != nullptr && !theme->is_null()) {
    if (*theme == "light") {
      window.theme = "kLight";
    } else if (*theme == "dark") {
      window.theme = "kDark";
    } else {
      fail(where.at("theme"), "must be \"light\", \"dark\" or null");
    }
  }
  if (const json* agent = member(object, "userAgent");
      agent != nullptr && !agent->is_null()) {
    window.user_agent = get_string(object, "userAgent", where);
  }
  if (member(object, "signInHosts") != nullptr) {
    window.sign_in_hosts = get_strings(object, "signInHosts", where);
  }
  // Compared with the hosts of addresses as the URL parser serialises
  // them: anything but a plain host name (a port, a path, a pattern, an
  // address, upper case) would never match, or match more than meant.
  for (const std::string& host : window.sign_in_hosts) {
    if (!is_plain_host(host)) {
      fail(where.at("signInHosts"),
           "\"" + host + "\" is not a plain lower-case host name");
    }
  }
  window.flags = read_flags(object, where);
  return window;
}

}  // namespace nuve::gen_context
