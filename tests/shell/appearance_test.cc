/*
 * Checks the two steps that decide between dark and light: reading the desktop's numeric setting
 * as a ColorScheme, then combining that with the configured theme and the toolkit's. Both
 * functions are called directly on tables of cases, with no window or app.
 */
#include "shell/port/appearance.h"

#include <gtest/gtest.h>

namespace nuve::shell {
namespace {

TEST(ColorSchemeFromDesktop, KnowsDarkAndLightAndNothingElse) {
  struct Case {
    uint32_t value;
    ColorScheme scheme;
  };
  // Only 1 and 2 carry a preference. The next value, 3, and the largest 32-bit one stand for
  // unknown settings, which must read as no preference instead of failing.
  const Case kCases[] = {{0, ColorScheme::kNoPreference},
                         {1, ColorScheme::kDark},
                         {2, ColorScheme::kLight},
                         {3, ColorScheme::kNoPreference},
                         {0xffffffff, ColorScheme::kNoPreference}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(color_scheme_from_desktop(c.value), c.scheme);
  }
}

TEST(EffectiveTheme, ConfigurationThenDesktopThenToolkit) {
  struct Case {
    Theme configured;
    ColorScheme desktop;
    Theme toolkit;
    Theme shown;
    const char* why;
  };
  // The sources are asked in order, and the first definite answer wins. With kSystem configured,
  // no desktop preference and a toolkit that also says kSystem, nobody has decided, so the result
  // is kLight. Callers therefore get a definite theme in each case here.
  const Case kCases[] = {
      {Theme::kSystem, ColorScheme::kDark, Theme::kLight, Theme::kDark,
       "the desktop's dark wins over a light GTK theme"},
      {Theme::kSystem, ColorScheme::kLight, Theme::kDark, Theme::kLight,
       "the desktop's light wins over a dark GTK theme"},
      {Theme::kSystem, ColorScheme::kNoPreference, Theme::kDark, Theme::kDark,
       "no preference: GTK decides"},
      {Theme::kSystem, ColorScheme::kNoPreference, Theme::kLight,
       Theme::kLight, "no preference, light GTK"},
      {Theme::kSystem, ColorScheme::kNoPreference, Theme::kSystem,
       Theme::kLight, "never answers kSystem"},
      {Theme::kLight, ColorScheme::kDark, Theme::kDark, Theme::kLight,
       "a configured theme stays whatever the desktop says"},
      {Theme::kDark, ColorScheme::kLight, Theme::kLight, Theme::kDark,
       "configured dark"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(effective_theme(c.configured, c.desktop, c.toolkit), c.shown);
  }
}

}  // namespace
}  // namespace nuve::shell
