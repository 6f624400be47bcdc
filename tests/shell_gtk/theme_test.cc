#include <gtest/gtest.h>

#include "shell/gtk/gtk_backend.h"

namespace nuve::shell::gtk {
namespace {

struct ThemeCase {
  const char* env;   // GTK_THEME
  const char* name;  // gtk-theme-name
  bool prefer_dark;
  Theme theme;
  const char* why;
};

TEST(ThemeFromSettings, GtkThemeOverridesTheSettings) {
  const ThemeCase kCases[] = {
      {"", "Adwaita", false, Theme::kLight, "the default theme"},
      {"", "Adwaita", true, Theme::kDark, "the dark variant preferred"},
      {"", "Adwaita-dark", false, Theme::kDark, "a dark theme by name"},
      {"", "Yaru-Dark", false, Theme::kDark, "names compared without case"},
      {"", "Darkly", false, Theme::kLight, "dark must be a suffix"},
      {"", "", false, Theme::kLight, "no theme name"},
      {"Adwaita:dark", "Adwaita", false, Theme::kDark, "variant in GTK_THEME"},
      {"Adwaita", "Adwaita-dark", true, Theme::kLight,
       "GTK_THEME wins over name and preference"},
      {"Adwaita:light", "Adwaita", true, Theme::kLight, "a light variant"},
      {"HighContrast-dark", "", false, Theme::kDark, "dark theme in GTK_THEME"},
      {"a:b:dark", "", false, Theme::kDark,
       "the variant follows the last colon"},
  };
  for (const ThemeCase& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(theme_from_settings(c.env, c.name, c.prefer_dark), c.theme);
  }
}

}  // namespace
}  // namespace nuve::shell::gtk
