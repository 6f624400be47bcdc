#ifndef NUVE_SHELL_CONTEXT_H_
#define NUVE_SHELL_CONTEXT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/types.h"
#include "url/pattern.h"
#include "url/url.h"

namespace nuve::shell {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;    // pre-release, "" when none
  std::string build;  // build metadata, "" when none
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; nullopt when malformed.
std::optional<SemVer> parse_semver(std::string_view text);

// What the package is installed as (cmake/install.cmake reads the same
// settings): the program's file name and the desktop entry's comment.
struct PackageInfo {
  std::string name;
  std::string description;
};

enum class Theme { kSystem, kLight, kDark };

// One window of the configuration, with the shell's defaults where the
// configuration sets nothing. Settings the GTK backend cannot change
// (maximize and minimize buttons, the shadow, fitting to the work area,
// capture protection, zoom shortcuts, autofill) are not here: the
// configuration may only name them at the value the window has anyway.
struct WindowConfig {
  std::string label = "main";
  std::string title;
  url::Url url;  // what the main webview loads
  // Hosts besides the site's own that a user's click on the site may open
  // in the window's own webview (identity providers the site links to
  // directly); every other host a user follows a link to from the site
  // opens in the desktop's browser. Plain lower-case host names.
  std::vector<std::string> sign_in_hosts;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  std::optional<LogicalPosition> position;
  bool center = false;
  bool create = true;
  bool resizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  Theme theme = Theme::kSystem;
  std::optional<std::string> user_agent;  // nullopt: the engine's own
  bool incognito = false;
  bool javascript = true;
  bool drag_drop = true;
  // The engine's inspector, in builds that have one (NUVE_DEVTOOLS, on in
  // Debug builds); release builds never have it.
  bool devtools = true;
};

// An image carried in the binary: 8-bit RGBA, rows from the top.
struct Icon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> rgba;
};

// A file embedded at build time.
struct Asset {
  std::string_view content;  // bytes as served
  std::string_view mime_type;
};

using AssetTable = std::map<std::string, Asset, std::less<>>;

// Where a page call came from, as the access policy distinguishes it.
struct OriginRule {
  enum class Kind { kLocal, kPattern };
  Kind kind = Kind::kLocal;
  std::optional<url::UrlPattern> pattern;  // set for kPattern
  std::string source;                      // as written in the configuration
};

// One allow entry of the resolved policy for a command.
struct Admission {
  OriginRule origin;
  std::vector<std::string> windows;   // label globs
  std::vector<std::string> webviews;  // label globs
};

// The access policy, resolved: command name -> admissions; command names in
// `denied` are refused whatever admits them.
struct AccessPolicy {
  std::map<std::string, std::vector<Admission>, std::less<>> allowed;
  std::map<std::string, std::vector<Admission>, std::less<>> denied;
};

// The shell adds no content policy or headers to the pages it serves and
// runs no prototype-freezing script; the configuration may not ask for them.
struct SecurityConfig {
  bool global_page_api = true;
};

// The engine's memory limits where the build sets them (0: the shell's
// own, from the computer's memory; see port/memory_limits.h).
struct MemoryConfig {
  uint32_t web_process_mib = 0;
  double poll_seconds = 0;
};

// Everything the build decides; created once at start-up, handed to the
// shell by value and never changed.
struct AppContext {
  std::string product_name;
  SemVer version;
  std::string version_text;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  AccessPolicy access;
  AssetTable assets;
  Icon icon;
  MemoryConfig memory;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_CONTEXT_H_
