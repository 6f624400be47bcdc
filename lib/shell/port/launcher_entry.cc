/*
 * Derives the names and the count of the launcher signal from the application's identifier and
 * badge, keeping no state.
 */
#include "shell/port/launcher_entry.h"

namespace nuve::shell {

std::string launcher_app_uri(std::string_view identifier) {
  return "application://" + std::string(identifier) + ".desktop";
}

std::string launcher_object_path(std::string_view identifier) {
  std::string path = "/";
  for (char c : identifier) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '_';
    // A dot starts a new element only after a character, since an object path may hold no empty
    // element: "a..b" gives "/a/_b/LauncherEntry".
    if (c == '.' && path.back() != '/') {
      path += '/';
    } else {
      path += word ? c : '_';
    }
  }
  if (path.back() != '/') path += '/';
  return path + "LauncherEntry";
}

LauncherCount launcher_count(const AppBadge& badge) {
  if (badge.kind != AppBadge::Kind::kCount || badge.count == 0) return {};
  return {static_cast<int64_t>(badge.count), true};
}

}  // namespace nuve::shell
