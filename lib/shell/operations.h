#ifndef NUVE_SHELL_OPERATIONS_H_
#define NUVE_SHELL_OPERATIONS_H_

// The shell's own operations that pages call by name ("shell.app.*",
// "shell.webview.*", "shell.window.*", "shell.path.*"): reads of the
// application, its windows, webviews and monitors, and path helpers.
// Internal to the shell; see docs/page-api.md for what each answers.

#include <string>

#include "shell/app.h"
#include "shell/backend.h"

namespace nuve::shell {

class AppCore;

// The application event that tells listeners a window's theme changed; its
// payload is "light" or "dark".
inline constexpr char kThemeChangedEvent[] = "theme-changed";

// Answers `call` when it names one of the operations, from document `doc`;
// false leaves it unanswered for names it does not know. UI thread.
bool run_operation(AppCore& core, Call& call, const std::string& doc);

// Sends kThemeChangedEvent for `window` to its label. UI thread.
void announce_theme(AppCore& core, WindowId window);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_OPERATIONS_H_
