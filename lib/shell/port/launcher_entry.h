#ifndef NUVE_SHELL_PORT_LAUNCHER_ENTRY_H_
#define NUVE_SHELL_PORT_LAUNCHER_ENTRY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/port/backend.h"

// The launcher-entry signal that Linux docks and panels read a count from
// (com.canonical.Unity.LauncherEntry "Update"): what it names and says.

namespace nuve::shell {

// "application://<identifier>.desktop": the desktop entry the count is for.
std::string launcher_app_uri(std::string_view identifier);

// The object path the signal comes from: the identifier's words as path
// elements ("/com/brenholt/desktop/LauncherEntry"); characters a path may
// not hold become "_".
std::string launcher_object_path(std::string_view identifier);

// The signal's "count" and "count-visible". A mark without a number shows
// nothing: the signal has no dot.
struct LauncherCount {
  int64_t count = 0;
  bool visible = false;
};
LauncherCount launcher_count(const AppBadge& badge);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_LAUNCHER_ENTRY_H_
