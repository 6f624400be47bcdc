// The shell's own operations: what pages may read of the application, its
// windows, webviews and monitors, and string helpers for paths. Nothing
// here moves, shows or creates anything but the two toggles: maximise, and
// the inspector where the configuration allows it.

#include "core/operations.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "core/registry.h"
#include "shell/args.h"
#include "shell/json_text.h"

namespace nuve::shell {
namespace {

using nlohmann::json;
using Answer = Result<json>;

// The build says which shell and which kind of package this is.
#ifndef NUVE_SHELL_VERSION
#error "NUVE_SHELL_VERSION must be defined by the build"
#endif
#ifndef NUVE_PACKAGE_KIND
#error "NUVE_PACKAGE_KIND must be defined by the build"
#endif

// What an operation may use, bundled so that all of them share one signature and fit one table. It
// holds references, so it is valid only during the handle() call that builds it, and no operation
// may keep it for later.
struct Request {
  const AppContext& context;
  Backend& backend;
  const Registry& registry;
  Events& events;
  Call& call;
  const DocumentToken& doc;
};

using Operation = Answer (*)(Request&);

// Page text inside a message: quoted and escaped as JSON, so a label with
// quotes, controls or NULs reads unambiguously.
std::string as_json_text(std::string_view text) {
  // The label a"b comes out as "a\"b", outer quotes included, so callers add none of their own.
  return to_json_text(std::string(text));
}

// Puts the command's name first, so that the page can tell from the message which call failed, as
// in "command shell.window.current: the calling webview is gone".
Error failure(const Request& r, std::string_view what) {
  return Error{"command " + r.call.name + ": " + std::string(what)};
}

// ---- Answer shapes ---------------------------------------------------------

json to_json(PhysicalPosition position) {
  return {{"x", position.x}, {"y", position.y}};
}

json to_json(PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}

// A monitor without a name gets "name": null rather than lacking the member, so pages find the
// same members on each monitor.
json to_json(const Monitor& monitor) {
  return {{"name", monitor.name ? json(*monitor.name) : json(nullptr)},
          {"position", to_json(monitor.bounds.position)},
          {"size", to_json(monitor.bounds.size)},
          {"work_area",
           {{"position", to_json(monitor.work_area.position)},
            {"size", to_json(monitor.work_area.size)}}},
          {"scale_factor", monitor.scale_factor}};
}

// Turns an absent value into null. window_current_monitor() depends on it when the backend names
// no monitor for the window.
template <class T>
json to_json(const std::optional<T>& value) {
  return value ? to_json(*value) : json(nullptr);
}

// Gives the same two words as the payload of "theme-changed"; the two must stay in step, or a page
// would read one theme by two names.
const char* theme_name(Theme theme) {
  return theme == Theme::kDark ? "dark" : "light";
}

// ---- Which window or webview ----------------------------------------------

std::optional<Registry::WebviewEntry> calling_webview(const Request& r) {
  // Looked up by label on each call and not kept, so the result is empty once the webview has left
  // the registry.
  return r.registry.find_webview(r.call.webview.label());
}

// The window named by the optional argument "label", else the caller's.
Result<Registry::WindowEntry> target_window(const Request& r) {
  auto label = optional_arg<std::string>(r.call, "label");
  // A label that cannot be read ends the call. Falling back to the caller's window instead would
  // act on a window the page did not mean.
  if (!label) return label.error();
  std::string name;
  if (label.value()) {
    name = std::move(*label.value());
  } else if (auto own = calling_webview(r)) {
    name = own->window_label;
  }
  auto window = r.registry.find_window(name);
  if (!window) return failure(r, "no window labelled " + as_json_text(name));
  return *window;
}

// The webview named by the optional argument "label", else the caller.
Result<Registry::WebviewEntry> target_webview(const Request& r) {
  auto label = optional_arg<std::string>(r.call, "label");
  if (!label) return label.error();
  // The caller's own label takes the same lookup as a given one, so a caller that has closed
  // meanwhile gets the same error.
  const std::string name =
      label.value() ? std::move(*label.value()) : r.call.webview.label();
  auto webview = r.registry.find_webview(name);
  if (!webview) return failure(r, "no webview labelled " + as_json_text(name));
  return *webview;
}

// Reads the target window through `read` (Backend&, WindowId) -> Result<T>
// and answers `shape(value)`.
template <class Read, class Shape>
Answer read_window(Request& r, Read read, Shape shape) {
  // The window is resolved before the backend is asked. Either step ends the read with its own
  // error, so `shape` sees good values only.
  auto window = target_window(r);
  if (!window) return window.error();
  auto value = read(r.backend, window->id);
  if (!value) return value.error();
  return shape(value.value());
}

// `shape` is a plain function pointer, so the lambdas passed for it in the table must capture
// nothing.
Answer read_geometry(Request& r, json (*shape)(const WindowGeometry&)) {
  return read_window(
      r, [](Backend& b, WindowId id) { return b.window_geometry(id); }, shape);
}

// Fetches the whole WindowState even when one field is wanted, so a page that asks for two flags
// gets them from two separate readings.
Answer read_state(Request& r, json (*shape)(const WindowState&)) {
  return read_window(
      r, [](Backend& b, WindowId id) { return b.window_state(id); }, shape);
}

// ---- Application -----------------------------------------------------------

Answer app_add_listener(Request& r) {
  // Heard by a listener for every window: no target.
  auto id = r.events.listen(
      r.call, r.doc,
      Events::ListenRule{{kThemeChangedEvent, kStorageChangedEvent}, false});
  // The page hands this id back to shell.app.remove_listener, which expects it as the argument
  // "id".
  if (!id) return id.error();
  return json(id.value());
}

// Uses the same list as shell.event.unlisten, so either call removes a listener that the other's
// counterpart registered, as long as the same document asks.
Answer app_remove_listener(Request& r) {
  if (Status done = r.events.unlisten(r.call, r.doc); !done) {
    return done.error();
  }
  return json(nullptr);
}

// ---- Webviews --------------------------------------------------------------

Answer webview_list(Request& r) {
  json list = json::array();
  // Pairs each webview with its window's label, so a page can match this list with the one from
  // shell.window.list.
  for (const auto& entry : r.registry.list_webviews()) {
    list.push_back({{"label", entry.label}, {"window", entry.window_label}});
  }
  return json(std::move(list));
}

// Webview bounds are logical units, while the window and monitor operations answer with physical
// ones. A page that compares the two has to apply the window's scale factor first.
template <class Shape>
Answer read_webview_bounds(Request& r, Shape shape) {
  auto webview = target_webview(r);
  if (!webview) return webview.error();
  auto bounds = r.backend.webview_bounds(webview->id);
  if (!bounds) return bounds.error();
  return shape(bounds.value());
}

Answer webview_position(Request& r) {
  return read_webview_bounds(r, [](const LogicalRect& b) {
    return json{{"x", b.x}, {"y", b.y}};
  });
}

Answer webview_size(Request& r) {
  return read_webview_bounds(r, [](const LogicalRect& b) {
    return json{{"width", b.width}, {"height", b.height}};
  });
}

Answer webview_toggle_devtools(Request& r) {
  auto webview = target_webview(r);
  if (!webview) return webview.error();
  // Whatever error the backend gives is passed on unchanged; on success the answer is null and
  // does not tell whether the inspector is now open.
  if (Status done = r.backend.toggle_devtools(webview->id); !done) {
    return done.error();
  }
  return json(nullptr);
}

// ---- Windows ---------------------------------------------------------------

Answer window_list(Request& r) {
  // An explicit array, because a default json is null and a list without windows should still
  // reach the page as [].
  json list = json::array();
  for (const auto& entry : r.registry.list_windows()) list.push_back(entry.label);
  return json(std::move(list));
}

Answer window_current(Request& r) {
  // Takes no label, unlike target_window(): the answer is about the caller itself, so a missing
  // caller is reported as such.
  auto own = calling_webview(r);
  if (!own) return failure(r, "the calling webview is gone");
  return json(own->window_label);
}

Answer window_inner_size(Request& r) {
  return read_window(
      r, [](Backend& b, WindowId id) { return b.inner_size(id); },
      [](PhysicalSize size) { return to_json(size); });
}

Answer window_scale_factor(Request& r) {
  return read_window(
      r, [](Backend& b, WindowId id) { return b.scale_factor(id); },
      [](double scale) { return json(scale); });
}

Answer window_current_monitor(Request& r) {
  return read_window(
      r, [](Backend& b, WindowId id) { return b.window_monitor(id); },
      [](const std::optional<Monitor>& monitor) { return to_json(monitor); });
}

Answer window_primary_monitor(Request& r) {
  // The first monitor marked primary is the answer. When none is marked the page gets null, which
  // is an answer and not an error.
  for (const Monitor& monitor : r.backend.monitors()) {
    if (monitor.primary) return to_json(monitor);
  }
  return json(nullptr);
}

Answer window_available_monitors(Request& r) {
  json list = json::array();
  for (const Monitor& monitor : r.backend.monitors()) {
    list.push_back(to_json(monitor));
  }
  return json(std::move(list));
}

// The point is compared with physical bounds, so the page has to give physical coordinates. Both
// numbers are read before a monitor is looked at, so a bad "y" is an error even where "x" lies
// outside every monitor.
Answer window_monitor_from_point(Request& r) {
  auto x = arg<double>(r.call, "x");
  if (!x) return x.error();
  auto y = arg<double>(r.call, "y");
  if (!y) return y.error();
  for (const Monitor& monitor : r.backend.monitors()) {
    const PhysicalRect& b = monitor.bounds;
    // In doubles: the page's numbers may be far outside int32.
    const double left = b.position.x;
    const double top = b.position.y;
    // The left and top edges belong to a monitor, the right and bottom ones do not, so adjacent
    // monitors share no point. With two monitors 1920 wide at x 0 and 1920, 1919.5 is on the first
    // and 1920 on the second.
    if (x.value() >= left && x.value() < left + b.size.width &&
        y.value() >= top && y.value() < top + b.size.height) {
      return to_json(monitor);
    }
  }
  // The point lies in a gap between monitors or beyond them all.
  return json(nullptr);
}

Answer window_cursor_position(Request& r) {
  return to_json(r.backend.cursor_position());
}

Answer window_toggle_maximize(Request& r) {
  auto window = target_window(r);
  if (!window) return window.error();
  if (Status done = r.backend.toggle_maximize(window->id); !done) {
    return done.error();
  }
  // The new state is not part of the answer; a page that needs it asks shell.window.is_maximized.
  return json(nullptr);
}

// The flags of WindowState, one operation each.
template <bool WindowState::*kFlag>
Answer window_flag(Request& r) {
  // The flag is a template argument and not a captured value. That keeps the lambda free of
  // captures, so it converts to the function pointer read_state() takes.
  return read_state(r, [](const WindowState& s) { return json(s.*kFlag); });
}

// ---- Paths -----------------------------------------------------------------
// Paths are strings here, never looked up: symbolic links are not followed
// and nothing need exist. The separator is '/'.

Error holds_nul(const Request& r, std::string_view key) {
  return failure(
      r, "argument \"" + std::string(key) + "\" may not hold a NUL character");
}

// A path argument; a NUL cannot be part of any file name.
Result<std::string> path_arg(const Request& r, std::string_view key) {
  auto path = arg<std::string>(r.call, key);
  if (!path) return path.error();
  if (path->find('\0') != std::string::npos) return holds_nul(r, key);
  return path;
}

Result<std::vector<std::string>> paths_arg(const Request& r) {
  auto paths = arg<std::vector<std::string>>(r.call, "paths");
  if (!paths) return paths.error();
  // One bad entry refuses the whole list, and the message names the argument, not the entry's
  // place in it.
  for (const std::string& path : paths.value()) {
    if (path.find('\0') != std::string::npos) return holds_nul(r, "paths");
  }
  return paths;
}

// The last component; trailing separators do not count. "" for the root
// and for "".
std::string_view base_name(std::string_view path) {
  // For "/a/b//" the path is first cut to "/a/b", and "b" is what follows its last slash. The
  // result is a view into the argument, so the text behind it must outlive the result.
  const size_t last = path.find_last_not_of('/');
  if (last == std::string_view::npos) return {};
  path = path.substr(0, last + 1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Everything before the last component: "." when there is none, "/" for
// components of the root.
std::string dir_name(std::string_view path) {
  // Steps back over trailing slashes, the last component and the slashes before it: for "/a//b/"
  // `last` is 4, `slash` 3 and `end` 1, which leaves "/a".
  const size_t last = path.find_last_not_of('/');
  // Nothing but slashes, or nothing at all: "//" gives "/", and "" gives ".".
  if (last == std::string_view::npos) return path.empty() ? "." : "/";
  const size_t slash = path.rfind('/', last);
  if (slash == std::string_view::npos) return ".";
  const size_t end = path.find_last_not_of('/', slash);
  // Only slashes come before the component, so "/a" and "//a" both give "/".
  if (end == std::string_view::npos) return "/";
  return std::string(path.substr(0, end + 1));
}

// From the last dot of the last component on; leading dots name hidden
// files, they start no extension.
std::string_view extension(std::string_view path) {
  const std::string_view name = base_name(path);
  const size_t first = name.find_first_not_of('.');
  const size_t dot = name.rfind('.');
  // In ".bashrc" the last dot is at 0 and the first other character at 1, so there is no
  // extension. "archive.tar.gz" gives ".gz", ".a.txt" gives ".txt", and "name." gives "." alone. A
  // name made of dots, such as "..", has none.
  if (first == std::string_view::npos || dot == std::string_view::npos ||
      dot < first) {
    return {};
  }
  return name.substr(dot);
}

// Drops empty and "." components and folds ".." into the component before
// it; ".." above the root is dropped, leading ".." of a relative path kept.
// No trailing separator; "." for an empty result.
std::string normalize(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  // The bound includes path.size(), because the part after a final slash starts there; it is empty
  // and is skipped. After the last part `start` is one past the size, which ends the loop.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." that was kept cannot be folded by the next one. "a/../../b" drops "a", keeps the
      // second ".." and gives "../b"; "/a/../../b" has nothing left to fold at the second and
      // gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // "a/.." leaves no parts and becomes "."; "/.." becomes "/", since `out` already holds the
  // root's slash.
  return out.empty() ? "." : out;
}

// `parts` from index `from` on, non-empty ones, joined by separators.
std::string join_from(const std::vector<std::string>& parts, size_t from,
                      std::string out) {
  for (size_t i = from; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    // No separator goes before the first piece, so a relative result stays relative. Doubled
    // slashes may arise, as in "a" and "/b" giving "a//b"; both callers pass the result through
    // normalize(), which removes them.
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}

Answer path_basename(Request& r) {
  auto path = path_arg(r, "path");
  if (!path) return path.error();
  auto ext = optional_arg<std::string>(r.call, "ext");
  if (!ext) return ext.error();
  if (ext.value() && ext.value()->find('\0') != std::string::npos) {
    return holds_nul(r, "ext");
  }
  // A view into `path`, so it is copied into a string of its own for the answer.
  std::string_view name = base_name(path.value());
  // The size test is strict, so a suffix that is the whole name is left on: "a.txt" without ".txt"
  // is "a", but ".txt" stays ".txt".
  if (const auto& suffix = ext.value();
      suffix && name.size() > suffix->size() && name.ends_with(*suffix)) {
    name.remove_suffix(suffix->size());
  }
  return json(std::string(name));
}

Answer path_dirname(Request& r) {
  auto path = path_arg(r, "path");
  if (!path) return path.error();
  return json(dir_name(path.value()));
}

Answer path_extname(Request& r) {
  auto path = path_arg(r, "path");
  if (!path) return path.error();
  return json(std::string(extension(path.value())));
}

Answer path_is_absolute(Request& r) {
  auto path = path_arg(r, "path");
  if (!path) return path.error();
  // GLib's gboolean is an int; without the cast the page would get 1 or 0 instead of true or
  // false.
  return json(static_cast<bool>(g_path_is_absolute(path->c_str())));
}

Answer path_normalize(Request& r) {
  auto path = path_arg(r, "path");
  if (!path) return path.error();
  return json(normalize(path.value()));
}

Answer path_join(Request& r) {
  auto paths = paths_arg(r);
  if (!paths) return paths.error();
  // A later absolute path does not start over, as it does in path_resolve(): "a" and "/b" join to
  // "a/b". An empty list, or one of empty strings, gives ".".
  return json(normalize(join_from(paths.value(), 0, "")));
}

// Like a shell's successive `cd`s from the working directory: the last
// absolute path and what follows it, or all of them after the working
// directory.
Answer path_resolve(Request& r) {
  auto paths = paths_arg(r);
  if (!paths) return paths.error();
  const std::vector<std::string>& parts = paths.value();
  // Searches from the end and stops one past the last absolute path, or at 0 without one. For "a",
  // "/b", "c" it stops at 2, is stepped back to 1 below, and the answer is "/b/c".
  size_t from = parts.size();
  while (from > 0 && !parts[from - 1].starts_with('/')) --from;
  std::string start;
  // Without an absolute path all parts follow the working directory, so an empty list answers with
  // that directory itself.
  if (from == 0) {
    // The caller owns the string g_get_current_dir() returns, and it has to be released with
    // g_free.
    std::unique_ptr<char, decltype(&g_free)> cwd(g_get_current_dir(), &g_free);
    start = cwd.get();
  } else {
    // Back onto the absolute path itself, so that the join begins with it; `start` stays empty and
    // adds nothing before it.
    --from;
  }
  return json(normalize(join_from(parts, from, std::move(start))));
}

// A row of the table below. `base` is called for each request, and the string it returns stays
// GLib's, so it must not be freed here. It may return null.
struct Directory {
  std::string_view name;
  const char* (*base)();
  bool per_app;  // the base directory with the application's identifier
};

// g_get_user_special_dir() needs an argument and Directory::base takes none. Fixing the argument
// in the template gives each directory a function of its own with the right signature.
template <GUserDirectory kWhich>
const char* special_dir() {
  return g_get_user_special_dir(kWhich);
}

// The names are what pages send, so renaming a row breaks the pages that use it. They must differ
// from each other, because the search takes the first match.
const Directory kDirectories[] = {
    {"home", &g_get_home_dir, false},
    {"data", &g_get_user_data_dir, false},
    {"config", &g_get_user_config_dir, false},
    {"cache", &g_get_user_cache_dir, false},
    {"state", &g_get_user_state_dir, false},
    {"runtime", &g_get_user_runtime_dir, false},
    {"temp", &g_get_tmp_dir, false},
    {"desktop", &special_dir<G_USER_DIRECTORY_DESKTOP>, false},
    {"documents", &special_dir<G_USER_DIRECTORY_DOCUMENTS>, false},
    {"download", &special_dir<G_USER_DIRECTORY_DOWNLOAD>, false},
    {"music", &special_dir<G_USER_DIRECTORY_MUSIC>, false},
    {"pictures", &special_dir<G_USER_DIRECTORY_PICTURES>, false},
    {"public", &special_dir<G_USER_DIRECTORY_PUBLIC_SHARE>, false},
    {"templates", &special_dir<G_USER_DIRECTORY_TEMPLATES>, false},
    {"videos", &special_dir<G_USER_DIRECTORY_VIDEOS>, false},
    {"app_data", &g_get_user_data_dir, true},
    {"app_config", &g_get_user_config_dir, true},
    {"app_cache", &g_get_user_cache_dir, true},
};

Answer path_resolve_directory(Request& r) {
  auto name = arg<std::string>(r.call, "directory");
  if (!name) return name.error();
  const auto* directory =
      std::find_if(std::begin(kDirectories), std::end(kDirectories),
                   [&](const Directory& d) { return d.name == name.value(); });
  if (directory == std::end(kDirectories)) {
    return failure(r, "no directory called " + as_json_text(name.value()));
  }
  const char* base = directory->base();
  // A user directory the user's configuration does not name.
  if (base == nullptr) return json(nullptr);
  // The path is answered as GLib gives it, with no check that the directory exists.
  if (!directory->per_app) return json(std::string(base));
  const std::string& identifier = r.context.identifier;
  // An empty identifier would add no component and leave the base directory, which other
  // applications share. The plain names such as "data" were answered above and need no identifier.
  if (identifier.empty())
    return failure(r, "the application has no identifier");
  // With the identifier "demo", "app_cache" is the user's cache directory followed by "/demo". The
  // path is newly allocated, unlike `base`, and is freed when the pointer goes.
  std::unique_ptr<char, decltype(&g_free)> path(
      g_build_filename(base, identifier.c_str(), nullptr), &g_free);
  return json(std::string(path.get()));
}

// ---- The table -------------------------------------------------------------

const std::map<std::string_view, Operation>& operations() {
  // Built at the first call and never deleted, so no destructor can take it away from a call made
  // during exit. The keys are views of string literals, which last as long as the program. Each
  // name may appear once, as the map keeps a single entry for it.
  static const auto* table = new std::map<std::string_view, Operation>{
      {"shell.app.name",
       [](Request& r) -> Answer { return json(r.context.product_name); }},
      {"shell.app.version",
       [](Request& r) -> Answer { return json(r.context.version_text); }},
      {"shell.app.identifier",
       [](Request& r) -> Answer { return json(r.context.identifier); }},
      {"shell.app.shell_version",
       [](Request&) -> Answer { return json(NUVE_SHELL_VERSION); }},
      {"shell.app.package_kind",
       [](Request&) -> Answer { return json(NUVE_PACKAGE_KIND); }},
      {"shell.app.supports_multiple_windows",
       [](Request&) -> Answer { return json(true); }},
      {"shell.app.add_listener", &app_add_listener},
      {"shell.app.storage",
       [](Request& r) -> Answer {
         // The same function shapes the "storage-changed" payload, so a page can read both with
         // the same code.
         return storage_json(r.backend.storage_state());
       }},
      {"shell.app.remove_listener", &app_remove_listener},

      {"shell.webview.list", &webview_list},
      {"shell.webview.position", &webview_position},
      {"shell.webview.size", &webview_size},
      {"shell.webview.toggle_devtools", &webview_toggle_devtools},

      {"shell.window.list", &window_list},
      {"shell.window.current", &window_current},
      {"shell.window.inner_position",
       [](Request& r) {
         return read_geometry(r, [](const WindowGeometry& g) {
           return to_json(g.inner_position);
         });
       }},
      {"shell.window.outer_position",
       [](Request& r) {
         return read_geometry(r, [](const WindowGeometry& g) {
           return to_json(g.outer_position);
         });
       }},
      {"shell.window.inner_size", &window_inner_size},
      {"shell.window.outer_size",
       [](Request& r) {
         return read_geometry(
             r, [](const WindowGeometry& g) { return to_json(g.outer_size); });
       }},
      {"shell.window.min_inner_size",
       [](Request& r) {
         return read_geometry(r, [](const WindowGeometry& g) {
           return to_json(g.min_inner_size);
         });
       }},
      {"shell.window.scale_factor", &window_scale_factor},
      {"shell.window.current_monitor", &window_current_monitor},
      {"shell.window.primary_monitor", &window_primary_monitor},
      {"shell.window.available_monitors", &window_available_monitors},
      {"shell.window.monitor_from_point", &window_monitor_from_point},
      {"shell.window.cursor_position", &window_cursor_position},
      {"shell.window.title",
       [](Request& r) {
         return read_state(r,
                           [](const WindowState& s) { return json(s.title); });
       }},
      {"shell.window.theme",
       [](Request& r) {
         return read_state(
             r, [](const WindowState& s) { return json(theme_name(s.theme)); });
       }},
      {"shell.window.toggle_maximize", &window_toggle_maximize},
      {"shell.window.is_maximized", &window_flag<&WindowState::maximized>},
      {"shell.window.is_minimized", &window_flag<&WindowState::minimized>},
      {"shell.window.is_fullscreen", &window_flag<&WindowState::fullscreen>},
      {"shell.window.is_focused", &window_flag<&WindowState::focused>},
      {"shell.window.is_visible", &window_flag<&WindowState::visible>},
      {"shell.window.is_enabled", &window_flag<&WindowState::enabled>},
      {"shell.window.is_decorated", &window_flag<&WindowState::decorated>},
      {"shell.window.is_resizable", &window_flag<&WindowState::resizable>},
      {"shell.window.is_maximizable",
       &window_flag<&WindowState::maximizable>},
      {"shell.window.is_minimizable",
       &window_flag<&WindowState::minimizable>},
      {"shell.window.is_closable", &window_flag<&WindowState::closable>},
      {"shell.window.is_always_on_top",
       &window_flag<&WindowState::always_on_top>},

      {"shell.path.basename", &path_basename},
      {"shell.path.dirname", &path_dirname},
      {"shell.path.extname", &path_extname},
      {"shell.path.is_absolute", &path_is_absolute},
      {"shell.path.join", &path_join},
      {"shell.path.normalize", &path_normalize},
      {"shell.path.resolve", &path_resolve},
      {"shell.path.resolve_directory", &path_resolve_directory},
  };
  return *table;
}

}  // namespace

// Runs the operation at once, so the call is answered before this returns. An error becomes a
// rejection carrying its message. A name outside the table leaves the reply untouched, and false
// lets the next handler try.
bool Operations::handle(Call& call, const DocumentToken& doc) const {
  Request request{context_, backend_, registry_, events_, call, doc};
  auto it = operations().find(call.name);
  if (it == operations().end()) return false;
  Answer answer = it->second(request);
  if (answer) {
    call.reply.resolve(answer.value());
  } else {
    call.reply.reject(answer.error().message);
  }
  return true;
}

}  // namespace nuve::shell
