/*
 * Settles light or dark by rank: the window's configured theme, then the preference read from the
 * desktop's number, then the toolkit's.
 */
#include "shell/port/appearance.h"

namespace nuve::shell {

ColorScheme color_scheme_from_desktop(uint32_t value) {
  if (value == 1) return ColorScheme::kDark;
  if (value == 2) return ColorScheme::kLight;
  return ColorScheme::kNoPreference;
}

Theme effective_theme(Theme configured, ColorScheme desktop, Theme toolkit) {
  if (configured != Theme::kSystem) return configured;
  if (desktop == ColorScheme::kDark) return Theme::kDark;
  if (desktop == ColorScheme::kLight) return Theme::kLight;
  // Anything but kDark counts as light, so kSystem cannot come out here.
  return toolkit == Theme::kDark ? Theme::kDark : Theme::kLight;
}

}  // namespace nuve::shell
