// Light or dark: the desktop's preference reaches the engine (pages'
// prefers-color-scheme follows GTK's preference for dark variants), GTK's
// own widgets and the pages' theme events, all from one decision.

#include "shell/gtk/gtk_backend.h"

namespace nuve::shell::gtk {

void GtkBackend::desktop_scheme_changed(ColorScheme scheme) {
  check_ui_thread();
  if (scheme == desktop_scheme_) return;
  desktop_scheme_ = scheme;
  // A theme the configuration names is the program's choice: it stays.
  if (configured_theme_ == Theme::kSystem) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!toolkit_prefers_dark_) {
      gboolean prefer_dark = FALSE;
      g_object_get(settings, "gtk-application-prefer-dark-theme",
                   &prefer_dark, nullptr);
      toolkit_prefers_dark_ = prefer_dark != FALSE;
    }
    const bool dark = scheme == ColorScheme::kNoPreference
                          ? *toolkit_prefers_dark_
                          : scheme == ColorScheme::kDark;
    // Notifies theme_changed when it changes anything.
    g_object_set(settings, "gtk-application-prefer-dark-theme",
                 dark ? TRUE : FALSE, nullptr);
  }
  theme_changed();
}

void GtkBackend::theme_changed() {
  // GTK notifies each setting on its own, and a new theme name may keep
  // the variant: windows hear only of a real switch.
  const Theme theme = shown_theme();
  if (announced_theme_ == theme) return;
  announced_theme_ = theme;
  std::vector<WindowId> ids;
  for (const auto& [id, record] : windows_) ids.push_back(id);
  WindowEvent event;
  event.kind = WindowEvent::Kind::kThemeChanged;
  for (WindowId id : ids) emit_window_event(id, event);
}

}  // namespace nuve::shell::gtk
