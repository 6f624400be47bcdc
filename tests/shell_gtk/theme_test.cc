/*
 * Tests two small functions behind the light or dark choice: one weighs GTK_THEME against the GTK
 * settings, the other takes a number out of a portal's reply. Both work on plain arguments, so no
 * display or portal is needed.
 */
#include <gtest/gtest.h>

#include "shell/gtk/appearance.h"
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

// A non-empty GTK_THEME decides alone: "Adwaita" gives light even with a dark theme name and the
// dark preference set. Only when it is empty do the preference and the name count, and either one
// is enough for dark.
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

// ReadOne answers the value in one variant, Read (older portals) in two.
TEST(PortalUint32, UnwrapsTheVariantsAroundTheNumber) {
  struct Case {
    const char* text;  // GVariant text form
    std::optional<uint32_t> number;
    const char* why;
  };
  // Four variants around the number are still unwrapped and eight are not; the rows leave open
  // where between them the limit lies.
  const Case kCases[] = {
      {"uint32 1", 1u, "bare"},
      {"<uint32 2>", 2u, "as ReadOne answers"},
      {"<<uint32 1>>", 1u, "as Read answers"},
      {"<<<<uint32 0>>>>", 0u, "deeper still, within reason"},
      {"<<<<<<<<uint32 1>>>>>>>>", std::nullopt, "too deep"},
      {"<int32 1>", std::nullopt, "signed"},
      {"<'dark'>", std::nullopt, "a string"},
      {"<(uint32 1,)>", std::nullopt, "a tuple"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    // With no type passed, the text sets the type, so the uint32 keyword matters: a bare 1 would
    // parse as int32.
    GVariant* value = g_variant_parse(nullptr, c.text, nullptr, nullptr,
                                      nullptr);
    // Needed because a null value also yields nullopt: a mistyped row that expects no number would
    // otherwise pass unnoticed.
    ASSERT_NE(value, nullptr) << c.text;
    g_variant_ref_sink(value);
    EXPECT_EQ(portal_uint32(value), c.number);
    g_variant_unref(value);
  }
  EXPECT_EQ(portal_uint32(nullptr), std::nullopt);
}

}  // namespace
}  // namespace nuve::shell::gtk
