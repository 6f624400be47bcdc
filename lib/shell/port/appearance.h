#ifndef NUVE_SHELL_PORT_APPEARANCE_H_
#define NUVE_SHELL_PORT_APPEARANCE_H_

#include <cstdint>

#include "shell/context.h"

// Light or dark: what the desktop prefers, and what the shell shows. One
// answer feeds the engine (pages' prefers-color-scheme), the toolkit's own
// widgets and the theme pages are told, so they never disagree.

namespace nuve::shell {

// The desktop's stated preference; kNoPreference leaves it to the toolkit.
enum class ColorScheme { kNoPreference, kDark, kLight };

// The desktop settings' "color-scheme" number: 1 prefers dark, 2 light;
// 0 and any value a newer desktop may add say nothing.
ColorScheme color_scheme_from_desktop(uint32_t value);

// The theme shown: the window's configured theme when it names one, then
// the desktop's preference, then what the toolkit's own settings give
// (`toolkit`, kLight or kDark).
Theme effective_theme(Theme configured, ColorScheme desktop, Theme toolkit);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_APPEARANCE_H_
