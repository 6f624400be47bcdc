// gen_context: turns the build-time configuration into C++ source that
// defines nuve::make_context() (generated_context.h).
//
//   gen_context --config-dir DIR --domain DOMAIN [--domain-setting NAME]
//               --out FILE.cc
//
// Reads DIR/nuve.json and DIR/access/{permissions,grant,shell-defaults}.json,
// the frontend directory and the window icon named there, substitutes
// DOMAIN for "${domain}" in the window address and the grant's origins, and
// writes one self-contained source file. Any unknown key, wrong type,
// missing file or value the program cannot honour stops the build with a
// message naming the setting and saying why: a typo or a wish in the
// configuration must not turn into a silently different program. The
// settings are listed in config/README.md.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "url/pattern.h"
#include "url/url.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr uint32_t kIconSide = 256;
constexpr std::string_view kDomainPlaceholder = "${domain}";

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "gen_context: %s: %s\n", where.c_str(), what.c_str());
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path.string(), "cannot read");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

json read_json(const fs::path& path) {
  json value =
      json::parse(read_file(path), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) fail(path.string(), "not valid JSON");
  if (!value.is_object()) fail(path.string(), "not a JSON object");
  return value;
}

// A position in the configuration for messages: "nuve.json: windows[0]".
struct Where {
  std::string file;
  std::string path;
  Where at(std::string_view key) const {
    return {file,
            path.empty() ? std::string(key) : path + "." + std::string(key)};
  }
  Where index(size_t i) const {
    return {file, path + "[" + std::to_string(i) + "]"};
  }
  std::string text() const { return path.empty() ? file : file + ": " + path; }
};

[[noreturn]] void fail(const Where& where, const std::string& what) {
  fail(where.text(), what);
}

void check_keys(const json& object, const Where& where,
                std::initializer_list<std::string_view> known) {
  if (!object.is_object()) fail(where, "must be an object");
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      fail(where.at(key), "unknown setting");
    }
  }
}

const json* member(const json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string get_string(const json& object, std::string_view key,
                       const Where& where) {
  const json* value = member(object, key);
  if (value == nullptr) fail(where.at(key), "missing");
  if (!value->is_string()) fail(where.at(key), "must be a string");
  return value->get<std::string>();
}

std::vector<std::string> get_strings(const json& object, std::string_view key,
                                     const Where& where) {
  const json* value = member(object, key);
  if (value == nullptr) fail(where.at(key), "missing");
  if (!value->is_array()) fail(where.at(key), "must be an array of strings");
  std::vector<std::string> out;
  for (size_t i = 0; i < value->size(); ++i) {
    if (!(*value)[i].is_string()) fail(where.at(key).index(i), "not a string");
    out.push_back((*value)[i].get<std::string>());
  }
  return out;
}

// Refuses a value the program cannot honour, saying why and what it can.
[[noreturn]] void unsupported(const Where& where, std::string_view why,
                              std::string_view can) {
  fail(where,
       "not supported: " + std::string(why) + " (" + std::string(can) + ")");
}

// A setting this shell has no support for must be absent or null.
void expect_null(const json& object, std::string_view key, const Where& where,
                 std::string_view why) {
  const json* value = member(object, key);
  if (value != nullptr && !value->is_null()) {
    unsupported(where.at(key), why, "must be null");
  }
}

// Text that ends up on one line of a desktop entry or a title bar.
std::string get_line(const json& object, std::string_view key,
                     const Where& where) {
  std::string text = get_string(object, key, where);
  if (text.empty()) fail(where.at(key), "must not be empty");
  if (std::any_of(text.begin(), text.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    fail(where.at(key), "must be one line without control characters");
  }
  return text;
}

bool is_lower_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A domain is pasted into URLs, URL patterns and generated source, so only
// plain lower-case DNS names pass: labels of [a-z0-9-], 1 to 63 characters,
// not starting or ending with '-', 253 characters in all. The last label
// must not read as a number, which would make the host an IPv4 address.
bool is_plain_domain(std::string_view domain) {
  if (domain.empty() || domain.size() > 253) return false;
  std::string_view last;
  while (true) {
    const size_t dot = domain.find('.');
    const std::string_view label = domain.substr(0, dot);
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!is_lower_alnum(c) && c != '-') return false;
    }
    last = label;
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
  }
  const bool all_digits = std::all_of(
      last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool hex_number =
      last.starts_with("0x") &&
      std::all_of(last.begin() + 2, last.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      });
  return !all_digits && !hex_number;
}

std::string substitute_domain(std::string text, std::string_view domain,
                              const Where& where) {
  for (size_t at = text.find(kDomainPlaceholder); at != std::string::npos;
       at = text.find(kDomainPlaceholder, at + domain.size())) {
    text.replace(at, kDomainPlaceholder.size(), domain);
  }
  if (text.find("${") != std::string::npos) {
    fail(where, "unknown placeholder in \"" + text + "\"");
  }
  return text;
}

// ---------------------------------------------------------------------------
// What the configuration says, checked.

struct Window {
  std::string label;
  std::string title;
  std::string url;
  std::optional<std::pair<double, double>> size;
  std::optional<std::pair<double, double>> min_size;
  std::optional<std::pair<double, double>> max_size;
  std::optional<std::pair<double, double>> position;
  std::optional<std::string> theme;                 // C++ enumerator
  std::optional<std::string> user_agent;            // set only when configured
  std::vector<std::pair<std::string, bool>> flags;  // field, value
};

struct Security {
  bool global_page_api = false;
};

struct Asset {
  std::string key;
  std::string content;
  std::string mime_type;
};

struct Policy {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = false;
  std::vector<std::string> remote;  // URL pattern strings, domain filled in
  std::set<std::string> allowed;
  std::set<std::string> denied;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  std::vector<Window> windows;
  Security security;
  Policy policy;
  std::vector<Asset> assets;
  std::vector<uint8_t> icon_rgba;
};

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

// Reads `key` as [first, second], both finite numbers; sizes must be at
// least 1, positions may be anything.
std::optional<std::pair<double, double>> get_pair(const json& object,
                                                  std::string_view key,
                                                  const Where& where,
                                                  bool allow_zero_or_negative) {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array() || value->size() != 2) {
    fail(where.at(key), "must be an array of two numbers");
  }
  double numbers[2];
  for (size_t i = 0; i < 2; ++i) {
    const json& item = (*value)[i];
    if (!item.is_number()) fail(where.at(key).index(i), "must be a number");
    numbers[i] = item.get<double>();
    if (!std::isfinite(numbers[i]) ||
        (!allow_zero_or_negative && numbers[i] < 1.0)) {
      fail(where.at(key).index(i), "must be a finite number of at least 1");
    }
  }
  return std::pair{numbers[0], numbers[1]};
}

Window read_window(const json& object, const Where& where,
                   std::string_view domain) {
  std::vector<std::string_view> known = {
      "label",        "title",    "address", "innerSize", "minInnerSize",
      "maxInnerSize", "position", "theme",   "userAgent"};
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
  for (const WindowFlag& flag : kWindowFlags) {
    const json* value = member(object, flag.key);
    if (value == nullptr) continue;
    if (!value->is_boolean()) fail(where.at(flag.key), "must be true or false");
    const bool on = value->get<bool>();
    if (flag.only && on != *flag.only) {
      unsupported(where.at(flag.key), flag.why,
                  *flag.only ? "must be true" : "must be false");
    }
    if (!flag.field.empty()) window.flags.emplace_back(flag.field, on);
  }
  return window;
}

// A switch this shell supports only in its off position: absent or false.
void expect_off(const json& object, std::string_view key, const Where& where,
                std::string_view why) {
  const json* value = member(object, key);
  if (value == nullptr) return;
  if (!value->is_boolean()) fail(where.at(key), "must be true or false");
  if (value->get<bool>()) unsupported(where.at(key), why, "must be false");
}

Security read_security(const json& root, const Where& root_where,
                       const std::string& grant_name) {
  Security security;
  const Where where = root_where.at("security");
  const json* object = member(root, "security");
  if (object == nullptr) fail(where, "missing");
  check_keys(*object, where,
             {"contentPolicy", "contentPolicyInDevelopment",
              "lockObjectPrototype", "localFiles", "responseHeaders",
              "separateCallFrame", "pageApiGlobal", "appliedGrants"});
  expect_null(*object, "contentPolicy", where,
              "the shell adds no Content-Security-Policy to the pages it "
              "serves");
  expect_null(*object, "contentPolicyInDevelopment", where,
              "there is no development build with a policy of its own");
  expect_null(*object, "responseHeaders", where,
              "the shell adds no headers to the pages it serves");
  expect_off(*object, "separateCallFrame", where,
             "page calls go straight to the shell");
  expect_off(*object, "lockObjectPrototype", where,
             "the shell runs no script that freezes Object.prototype");
  if (const json* files = member(*object, "localFiles")) {
    const Where at = where.at("localFiles");
    check_keys(*files, at, {"enabled", "paths"});
    expect_off(*files, "enabled", at,
               "pages get no access to local files through the shell");
    if (!get_strings(*files, "paths", at).empty()) {
      unsupported(at.at("paths"), "pages get no access to local files",
                  "must be empty");
    }
  }
  const json* global = member(*object, "pageApiGlobal");
  if (global == nullptr || !global->is_boolean()) {
    fail(where.at("pageApiGlobal"), "must be true or false");
  }
  security.global_page_api = global->get<bool>();
  // Grants named here must be ones the access folder defines; none named
  // means all of them apply.
  if (member(*object, "appliedGrants") != nullptr) {
    for (const std::string& name :
         get_strings(*object, "appliedGrants", where)) {
      if (name != grant_name) {
        fail(where.at("appliedGrants"), "no grant named \"" + name + "\"");
      }
    }
  }
  return security;
}

bool is_command_name(std::string_view name, bool dots) {
  if (name.empty() || !(name.front() >= 'a' && name.front() <= 'z')) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [dots](char c) {
    return is_lower_alnum(c) || c == '_' || (dots && c == '.');
  });
}

Policy read_policy(const fs::path& access_dir, std::string_view domain,
                   std::string* grant_name) {
  // allow-/deny- permissions of the program's own commands.
  struct Permission {
    bool allow;
    std::string command;
  };
  std::map<std::string, Permission> permissions;
  {
    const fs::path file = access_dir / "permissions.json";
    const json root = read_json(file);
    const Where where{file.filename().string(), ""};
    check_keys(root, where, {"permissions"});
    const json* list = member(root, "permissions");
    if (list == nullptr || !list->is_array()) {
      fail(where.at("permissions"), "must be an array");
    }
    for (size_t i = 0; i < list->size(); ++i) {
      const Where at = where.at("permissions").index(i);
      const json& entry = (*list)[i];
      check_keys(entry, at, {"name", "effect", "command"});
      const std::string id = get_string(entry, "name", at);
      const std::string effect = get_string(entry, "effect", at);
      const std::string command = get_string(entry, "command", at);
      if (effect != "allow" && effect != "deny") {
        fail(at.at("effect"), "must be \"allow\" or \"deny\"");
      }
      if (!is_command_name(command, /*dots=*/false)) {
        fail(at.at("command"), "must be a lower snake case name");
      }
      // The name is the effect and the command in kebab case.
      std::string expected = effect + "-" + command;
      std::replace(expected.begin() + effect.size() + 1, expected.end(), '_',
                   '-');
      if (id != expected) fail(at.at("name"), "must be " + expected);
      if (!permissions.emplace(id, Permission{effect == "allow", command})
               .second) {
        fail(at.at("name"), "defined twice");
      }
    }
  }

  // The shell's default sets, granted as "<area>:default".
  std::map<std::string, std::vector<std::string>> defaults;
  {
    const fs::path file = access_dir / "shell-defaults.json";
    const json root = read_json(file);
    const Where where{file.filename().string(), ""};
    check_keys(root, where, {"description", "sets"});
    const json* sets = member(root, "sets");
    if (sets == nullptr || !sets->is_object()) {
      fail(where.at("sets"), "must be an object");
    }
    std::set<std::string> seen;
    for (const auto& [area, names] : sets->items()) {
      for (const std::string& name :
           get_strings(*sets, area, where.at("sets"))) {
        if (!name.starts_with("shell.") || !is_command_name(name, true)) {
          fail(where.at("sets").at(area), "bad operation name " + name);
        }
        if (!seen.insert(name).second) {
          fail(where.at("sets").at(area), name + " is listed twice");
        }
        defaults[area + ":default"].push_back(name);
      }
    }
  }

  Policy policy;
  const fs::path file = access_dir / "grant.json";
  const json grant = read_json(file);
  const Where where{file.filename().string(), ""};
  check_keys(grant, where,
             {"name", "description", "windowLabels", "webviewLabels", "origins",
              "permissions"});
  *grant_name = get_string(grant, "name", where);
  (void)get_string(grant, "description", where);  // required, not used
  policy.windows = get_strings(grant, "windowLabels", where);
  policy.webviews = get_strings(grant, "webviewLabels", where);
  if (policy.windows.empty() && policy.webviews.empty()) {
    fail(where, "names no window and no webview");
  }

  const Where origins_where = where.at("origins");
  const json* origins = member(grant, "origins");
  if (origins == nullptr) fail(origins_where, "missing");
  check_keys(*origins, origins_where, {"builtInPages", "sitePatterns"});
  // The built-in pages are served at the shell's own local origin.
  if (const json* local = member(*origins, "builtInPages")) {
    if (!local->is_boolean()) {
      fail(origins_where.at("builtInPages"), "must be true or false");
    }
    policy.local = local->get<bool>();
  }
  for (const std::string& pattern :
       get_strings(*origins, "sitePatterns", origins_where)) {
    policy.remote.push_back(
        substitute_domain(pattern, domain, origins_where.at("sitePatterns")));
    const nuve::url::UrlPatternResult compiled =
        nuve::url::UrlPattern::compile(policy.remote.back());
    if (!compiled) {
      fail(origins_where.at("sitePatterns"),
           "\"" + policy.remote.back() + "\": " + compiled.error());
    }
  }
  if (!policy.local && policy.remote.empty()) {
    fail(origins_where, "admits no origin");
  }

  std::set<std::string> granted;
  for (const std::string& id : get_strings(grant, "permissions", where)) {
    if (!granted.insert(id).second) {
      fail(where.at("permissions"), id + " is granted twice");
    }
    if (auto it = permissions.find(id); it != permissions.end()) {
      (it->second.allow ? policy.allowed : policy.denied)
          .insert(it->second.command);
    } else if (auto set = defaults.find(id); set != defaults.end()) {
      policy.allowed.insert(set->second.begin(), set->second.end());
    } else {
      fail(where.at("permissions"), "unknown permission " + id);
    }
  }
  return policy;
}

std::string mime_type_of(const fs::path& path) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  };
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  auto it = kTypes.find(extension);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

std::vector<Asset> read_frontend(const fs::path& dir) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) fail(dir.string(), "not a directory");
  std::vector<Asset> assets;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = entry.path().lexically_relative(dir);
    assets.push_back({"/" + relative.generic_string(), read_file(entry.path()),
                      mime_type_of(entry.path())});
  }
  if (assets.empty()) fail(dir.string(), "holds no file");
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.key < b.key; });
  return assets;
}

// The window icon: straight (not premultiplied) 8-bit RGBA, rows from the
// top, no padding between rows.
std::vector<uint8_t> read_icon(const fs::path& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pixbuf == nullptr) {
    std::string what = error != nullptr ? error->message : "cannot decode";
    g_clear_error(&error);
    fail(path.string(), what);
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (width != static_cast<int>(kIconSide) ||
      height != static_cast<int>(kIconSide)) {
    fail(path.string(), "must be 256 x 256, is " + std::to_string(width) +
                            " x " + std::to_string(height));
  }
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4 ||
      !gdk_pixbuf_get_has_alpha(pixbuf)) {
    fail(path.string(), "must be 8-bit RGBA");
  }
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<uint8_t> rgba;
  rgba.reserve(kIconSide * kIconSide * 4);
  for (uint32_t row = 0; row < kIconSide; ++row) {
    const guint8* start = pixels + static_cast<size_t>(row) * stride;
    rgba.insert(rgba.end(), start, start + kIconSide * 4);
  }
  g_object_unref(pixbuf);
  return rgba;
}

Config read_config(const fs::path& dir, std::string_view domain) {
  Config config;
  std::string grant_name;
  config.policy = read_policy(dir / "access", domain, &grant_name);

  const fs::path file = dir / "nuve.json";
  const json root = read_json(file);
  const Where where{file.filename().string(), ""};
  check_keys(root, where,
             {"product", "package", "inputs", "windows", "security", "tray"});

  const Where product_where = where.at("product");
  const json* product = member(root, "product");
  if (product == nullptr) fail(product_where, "missing");
  check_keys(*product, product_where, {"name", "version", "identifier"});
  config.product_name = get_line(*product, "name", product_where);
  config.version = get_string(*product, "version", product_where);
  if (!nuve::shell::parse_semver(config.version)) {
    fail(product_where.at("version"), "not a semantic version");
  }
  config.identifier = get_string(*product, "identifier", product_where);
  // Reverse-domain: two or more dot-separated parts.
  if (config.identifier.find('.') == std::string::npos ||
      !std::all_of(config.identifier.begin(), config.identifier.end(),
                   [](char c) {
                     return is_lower_alnum(c) || c == '.' || c == '-' ||
                            (c >= 'A' && c <= 'Z');
                   })) {
    fail(product_where.at("identifier"), "must be a reverse-domain name");
  }

  const Where package_where = where.at("package");
  const json* package = member(root, "package");
  if (package == nullptr) fail(package_where, "missing");
  if (member(*package, "authors") != nullptr) {
    unsupported(package_where.at("authors"),
                "nothing in the installed package names its authors",
                "leave it out");
  }
  check_keys(*package, package_where, {"name", "description"});
  // The installed program's file name and the desktop entry's command.
  config.package_name = get_string(*package, "name", package_where);
  if (config.package_name.empty() ||
      !is_lower_alnum(config.package_name.front()) ||
      !std::all_of(
          config.package_name.begin(), config.package_name.end(), [](char c) {
            return is_lower_alnum(c) || c == '-' || c == '_' || c == '.';
          })) {
    fail(package_where.at("name"),
         "must be a program name: lower-case letters, digits, '-', '_' and "
         "'.', starting with a letter or digit");
  }
  // The desktop entry's comment.
  config.package_description = get_line(*package, "description", package_where);

  const Where inputs_where = where.at("inputs");
  const json* inputs = member(root, "inputs");
  if (inputs == nullptr) fail(inputs_where, "missing");
  check_keys(*inputs, inputs_where, {"frontend", "icons"});
  config.assets =
      read_frontend(dir / get_string(*inputs, "frontend", inputs_where));
  const Where icons_where = inputs_where.at("icons");
  const json* icons = member(*inputs, "icons");
  if (icons == nullptr) fail(icons_where, "missing");
  check_keys(*icons, icons_where, {"installed", "window"});
  // The package's icon files are installed into the desktop's icon theme
  // (cmake/install.cmake), not embedded: square PNG images, one per size.
  std::set<int> sides;
  for (const std::string& icon :
       get_strings(*icons, "installed", icons_where)) {
    const Where at = icons_where.at("installed");
    std::error_code error;
    if (!fs::is_regular_file(dir / icon, error)) {
      fail(at, (dir / icon).string() + " is missing");
    }
    int width = 0;
    int height = 0;
    GdkPixbufFormat* format =
        gdk_pixbuf_get_file_info((dir / icon).c_str(), &width, &height);
    std::unique_ptr<gchar, decltype(&g_free)> name(
        format ? gdk_pixbuf_format_get_name(format) : nullptr, &g_free);
    if (!name || std::string_view(name.get()) != "png") {
      unsupported(at, icon + " is not a PNG image",
                  "only PNG icons go into the desktop's icon theme");
    }
    if (width != height || width < 16) {
      fail(at, icon + " must be square and at least 16 pixels wide, is " +
                   std::to_string(width) + " x " + std::to_string(height));
    }
    if (!sides.insert(width).second) {
      fail(at, "two icons of " + std::to_string(width) + " x " +
                   std::to_string(width));
    }
  }
  config.icon_rgba = read_icon(dir / get_string(*icons, "window", icons_where));

  const json* windows = member(root, "windows");
  if (windows == nullptr || !windows->is_array()) {
    fail(where.at("windows"), "must be an array");
  }
  if (windows->empty()) {
    fail(where.at("windows"),
         "must hold a window: a program without one "
         "shows nothing and never ends");
  }
  std::set<std::string> labels;
  for (size_t i = 0; i < windows->size(); ++i) {
    const Where at = where.at("windows").index(i);
    if (!(*windows)[i].is_object()) fail(at, "must be an object");
    config.windows.push_back(read_window((*windows)[i], at, domain));
    if (!labels.insert(config.windows.back().label).second) {
      fail(at.at("label"), "label used twice");
    }
  }
  config.security = read_security(root, where, grant_name);
  expect_null(root, "tray", where, "the program shows no tray icon");
  return config;
}

// ---------------------------------------------------------------------------
// Writing the source.

// `bytes` as C++ string literal text: printable ASCII as is, everything else
// as three-digit octal escapes (which, unlike \x, can't swallow the next
// character). Split into adjacent literals of about `width` columns.
std::string literal(std::string_view bytes, size_t width = 0) {
  std::string out = "\"";
  size_t column = 0;
  for (unsigned char c : bytes) {
    if (width != 0 && column >= width) {
      out += "\"\n    \"";
      column = 0;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      column += 2;
    } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?': no trigraphs
      out += static_cast<char>(c);
      column += 1;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
      column += 4;
    }
  }
  out += '"';
  return out;
}

std::string number(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

std::string string_array(std::string_view name,
                         const std::vector<std::string>& values) {
  std::string out = "constexpr std::array<std::string_view, " +
                    std::to_string(values.size()) + "> " + std::string(name) +
                    " = {";
  for (const std::string& value : values)
    out += "\n    " + literal(value) + ",";
  out += values.empty() ? "};\n" : "\n};\n";
  return out;
}

std::string render(const Config& config, std::string_view domain) {
  std::string out;
  out += "// Generated by tools/gen_context from config/, frontend/ and icons/"
         "\n// for the service domain " +
         std::string(domain) + ". Do not edit.\n";
  out += R"(#include "generated_context.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/fatal.h"
#include "url/pattern.h"
#include "url/url.h"

namespace nuve {
namespace {

)";
  // Assets are stored as they are served (uncompressed).
  for (size_t i = 0; i < config.assets.size(); ++i) {
    const Asset& asset = config.assets[i];
    out += "// " + asset.key + ", " + std::to_string(asset.content.size()) +
           " bytes.\n";
    out += "constexpr char kAsset" + std::to_string(i) + "[] =\n    " +
           literal(asset.content, 72) + ";\n\n";
  }
  out += "// The window icon, " + std::to_string(kIconSide) + " x " +
         std::to_string(kIconSide) + " RGBA, rows from the top.\n";
  out += "constexpr uint32_t kIconSide = " + std::to_string(kIconSide) + ";\n";
  out += "constexpr char kIconRgba[] =\n    " +
         literal(std::string_view(
                     reinterpret_cast<const char*>(config.icon_rgba.data()),
                     config.icon_rgba.size()),
                 72) +
         ";\n";
  out +=
      "static_assert(sizeof kIconRgba - 1 == kIconSide * kIconSide * 4);\n\n";

  const Policy& policy = config.policy;
  out += "// The one access grant, resolved: every command it grants, and\n"
         "// where from.\n";
  out +=
      string_array("kAllowed", {policy.allowed.begin(), policy.allowed.end()});
  out += string_array("kDenied", {policy.denied.begin(), policy.denied.end()});
  out += string_array("kWindows", policy.windows);
  out += string_array("kWebviews", policy.webviews);
  out += std::string("constexpr bool kLocalOrigin = ") +
         (policy.local ? "true" : "false") + ";\n";
  out += string_array("kRemoteOrigins", policy.remote);

  out += R"(
url::Url parse_address(std::string_view text) {
  url::ParseResult parsed = url::parse(text);
  if (!parsed) {
    shell::fatal("configured address " + std::string(text) +
                 " does not parse: " + std::string(url::message(parsed.error())));
  }
  return std::move(parsed).value();
}

std::vector<shell::Admission> admissions() {
  const std::vector<std::string> windows(kWindows.begin(), kWindows.end());
  const std::vector<std::string> webviews(kWebviews.begin(), kWebviews.end());
  std::vector<shell::Admission> out;
  if (kLocalOrigin) {
    shell::OriginRule local;
    local.kind = shell::OriginRule::Kind::kLocal;
    local.source = "local";
    out.push_back({std::move(local), windows, webviews});
  }
  for (std::string_view source : kRemoteOrigins) {
    url::UrlPatternResult compiled = url::UrlPattern::compile(source);
    if (!compiled) {
      shell::fatal("origin pattern " + std::string(source) +
                   " does not compile: " + compiled.error());
    }
    shell::OriginRule remote;
    remote.kind = shell::OriginRule::Kind::kPattern;
    remote.pattern = std::move(compiled).value();
    remote.source = std::string(source);
    out.push_back({std::move(remote), windows, webviews});
  }
  return out;
}

}  // namespace

shell::AppContext make_context() {
  shell::AppContext context;
)";
  out += "  context.product_name = " + literal(config.product_name) + ";\n";
  out += "  context.version_text = " + literal(config.version) + ";\n";
  out += R"(  std::optional<shell::SemVer> version =
      shell::parse_semver(context.version_text);
  if (!version) {
    shell::fatal("version " + context.version_text +
                 " is not a semantic version");
  }
  context.version = std::move(*version);
)";
  out += "  context.identifier = " + literal(config.identifier) + ";\n";
  out += "  context.package.name = " + literal(config.package_name) + ";\n";
  out +=
      "  context.package.description = " + literal(config.package_description) +
      ";\n";

  for (const Window& window : config.windows) {
    out += "\n  {\n    shell::WindowConfig window;\n";
    out += "    window.label = " + literal(window.label) + ";\n";
    out += "    window.title = " + literal(window.title) + ";\n";
    out += "    window.url = parse_address(" + literal(window.url) + ");\n";
    auto pair = [&](std::string_view field, std::string_view type,
                    const std::optional<std::pair<double, double>>& value) {
      if (!value) return;
      out += "    window." + std::string(field) +
             " = shell::" + std::string(type) + "{" + number(value->first) +
             ", " + number(value->second) + "};\n";
    };
    pair("inner_size", "LogicalSize", window.size);
    pair("min_inner_size", "LogicalSize", window.min_size);
    pair("max_inner_size", "LogicalSize", window.max_size);
    pair("position", "LogicalPosition", window.position);
    if (window.theme) {
      out += "    window.theme = shell::Theme::" + *window.theme + ";\n";
    }
    if (window.user_agent) {
      out += "    window.user_agent = std::string(" +
             literal(*window.user_agent) + ");\n";
    }
    for (const auto& [field, value] : window.flags) {
      out += "    window." + field + " = " + (value ? "true" : "false") + ";\n";
    }
    out += "    context.windows.push_back(std::move(window));\n  }\n";
  }

  out += "\n";
  out += std::string("  context.security.global_page_api = ") +
         (config.security.global_page_api ? "true" : "false") + ";\n";

  out += R"(
  const std::vector<shell::Admission> granted = admissions();
  for (std::string_view name : kAllowed) {
    context.access.allowed.emplace(std::string(name), granted);
  }
  for (std::string_view name : kDenied) {
    context.access.denied.emplace(std::string(name), granted);
  }

)";
  for (size_t i = 0; i < config.assets.size(); ++i) {
    const Asset& asset = config.assets[i];
    const std::string name = "kAsset" + std::to_string(i);
    out += "  context.assets.emplace(\n      " + literal(asset.key) +
           ",\n      shell::Asset{std::string_view(" + name + ", sizeof " +
           name + " - 1), " + literal(asset.mime_type) + "});\n";
  }
  out += R"(
  context.icon.width = kIconSide;
  context.icon.height = kIconSide;
  context.icon.rgba = std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(kIconRgba), sizeof kIconRgba - 1);
  return context;
}

}  // namespace nuve
)";
  return out;
}

// Writes `text` to `path` through a temporary file, so an interrupted build
// never leaves half a source file behind.
void write_file(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size()))) {
      fail(temporary.string(), "cannot write");
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) fail(path.string(), error.message());
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: gen_context --config-dir DIR --domain DOMAIN "
                       "[--domain-setting NAME] --out FILE.cc\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> config_dir, domain, out;
  // What a refused domain is called in the message: the build setting it
  // came from, when the build names one.
  std::string domain_setting = "--domain";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) usage();
    if (arg == "--config-dir") {
      config_dir = argv[++i];
    } else if (arg == "--domain") {
      domain = argv[++i];
    } else if (arg == "--domain-setting") {
      domain_setting = argv[++i];
    } else if (arg == "--out") {
      out = argv[++i];
    } else {
      usage();
    }
  }
  if (!config_dir || !domain || !out) usage();
  if (!is_plain_domain(*domain)) {
    fail(domain_setting,
         "\"" + *domain + "\" is not a plain lower-case DNS name");
  }
  // IDNA decides what an "xn--" label means; the host must come out of the
  // URL parser exactly as given.
  const nuve::url::ParseResult site =
      nuve::url::parse("https://" + *domain + "/");
  if (!site || site->hostname() != *domain) {
    fail(domain_setting, "\"" + *domain + "\" is not a valid host name");
  }
  const Config config = read_config(*config_dir, *domain);
  write_file(*out, render(config, *domain));
  return 0;
}
