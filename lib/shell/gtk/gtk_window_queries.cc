// What the GTK backend can tell of its windows, webviews, monitors and the
// pointer, and the two toggles pages may use: maximise and the inspector.
//
// GDK measures in application pixels; answers are in physical pixels, the
// application pixels times the window's or monitor's (integer) scale.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string_view>

#include "shell/gtk/gtk_backend.h"

namespace nuve::shell::gtk {

namespace {

// X11 tells clients where windows and the pointer are on the screen;
// Wayland keeps that to the compositor. Checked by type name: the X11
// headers would bring their macros (Status among them) into this file.
bool has_global_positions(GdkDisplay* display) {
  // g_type_from_name gives 0 for a type nobody has registered, and an X11 display cannot exist
  // before its type does, so 0 means no. The null test has to come before G_OBJECT_TYPE, which
  // reads the instance.
  const GType x11 = g_type_from_name("GdkX11Display");
  return display != nullptr && x11 != 0 &&
         g_type_is_a(G_OBJECT_TYPE(display), x11);
}

// Multiplied in 64 bits and then clamped, so a far-off coordinate saturates instead of
// overflowing: 1,500,000,000 at scale 2 gives 2,147,483,647. Negative values are kept, since a
// monitor may lie left of the origin: -1920 at scale 2 gives -3840. A scale below 1 counts as 1.
int32_t to_physical_coordinate(int value, int scale) {
  const int64_t scaled =
      static_cast<int64_t>(value) * static_cast<int64_t>(std::max(scale, 1));
  return static_cast<int32_t>(
      std::clamp<int64_t>(scaled, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()));
}

PhysicalRect to_physical_rect(const GdkRectangle& rect, int scale) {
  return {{to_physical_coordinate(rect.x, scale),
           to_physical_coordinate(rect.y, scale)},
          {to_physical(rect.width, scale), to_physical(rect.height, scale)}};
}

// `primary` may be null when the display names no primary monitor; none is then marked so. The two
// are compared by pointer, so both must come from the same display.
Monitor describe(GdkMonitor* monitor, GdkMonitor* primary) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  GdkRectangle work_area{};
  gdk_monitor_get_workarea(monitor, &work_area);
  Monitor described;
  // GDK may know no model for a monitor; the name then keeps its default.
  if (const char* model = gdk_monitor_get_model(monitor))
    described.name = model;
  described.bounds = to_physical_rect(geometry, scale);
  described.work_area = to_physical_rect(work_area, scale);
  described.scale_factor = scale;
  described.primary = monitor == primary;
  return described;
}

// Ignores case in `name` only, the suffix being lower case already: "Adwaita-Dark" matches by its
// last five characters. The length test keeps name.end() minus five inside the string.
bool ends_with_dark(std::string_view name) {
  constexpr std::string_view kSuffix = "-dark";
  if (name.size() < kSuffix.size()) return false;
  return std::equal(kSuffix.begin(), kSuffix.end(), name.end() - kSuffix.size(),
                    [](char a, char b) {
                      // Without the cast, a byte of a non-ASCII theme name could reach tolower as
                      // a negative value, which is undefined behaviour.
                      return a == std::tolower(static_cast<unsigned char>(b));
                    });
}

Theme current_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  gchar* name = nullptr;
  gboolean prefer_dark = FALSE;
  // Without a default screen there are no settings; name stays null and prefer_dark FALSE, which
  // reads as a light theme unless GTK_THEME says otherwise.
  if (settings) {
    g_object_get(settings, "gtk-theme-name", &name,
                 "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  }
  const char* env = g_getenv("GTK_THEME");
  // Has to run before g_free: g_object_get returned a copy of the name that is ours to free, and
  // the string_view passed here points into it.
  const Theme theme =
      theme_from_settings(env ? env : "", name ? name : "", prefer_dark);
  g_free(name);
  return theme;
}

}  // namespace

// A non-empty GTK_THEME decides alone, as it does in GTK, and the two settings are not looked at.
// "Adwaita:dark" is dark by its variant and "Adwaita-dark" by its suffix, while "Adwaita:light" is
// light even when prefer_dark is set.
Theme theme_from_settings(std::string_view gtk_theme_env,
                          std::string_view theme_name, bool prefer_dark) {
  if (!gtk_theme_env.empty()) {
    const size_t colon = gtk_theme_env.rfind(':');
    if (colon != std::string_view::npos &&
        gtk_theme_env.substr(colon + 1) == "dark")
      return Theme::kDark;
    // With no colon, `colon` is npos and substr(0, npos) is the whole value; otherwise the variant
    // is cut off before the suffix test.
    return ends_with_dark(gtk_theme_env.substr(0, colon)) ? Theme::kDark
                                                          : Theme::kLight;
  }
  return prefer_dark || ends_with_dark(theme_name) ? Theme::kDark
                                                   : Theme::kLight;
}

Theme GtkBackend::shown_theme() const {
  return effective_theme(configured_theme_, desktop_scheme_, current_theme());
}

// What can be told depends on the window: sizes are given for any known window, positions only for
// a mapped one on X11. Elsewhere both positions keep their defaults.
Result<WindowGeometry> GtkBackend::window_geometry(WindowId id) {
  check_ui_thread();
  WindowRecord* record = find_window(id);
  if (!record) return Error{"window not found"};
  GtkWidget* widget = record->window.get();
  const int scale = gtk_widget_get_scale_factor(widget);

  WindowGeometry geometry;
  Result<PhysicalSize> inner = inner_size(id);
  if (!inner) return inner.error();
  // Stands in until the window is mapped, when there is no frame to measure yet.
  geometry.outer_size = inner.value();
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface && gtk_widget_get_mapped(widget)) {
    GdkRectangle frame{};
    // The frame extents take in the window manager's decorations, and are in root window
    // coordinates, hence usable as a position only on X11.
    gdk_window_get_frame_extents(surface, &frame);
    const PhysicalRect outer = to_physical_rect(frame, scale);
    geometry.outer_size = outer.size;
    if (has_global_positions(gtk_widget_get_display(widget))) {
      geometry.outer_position = outer.position;
      int origin_x = 0;
      int origin_y = 0;
      // The origin is that of the window's own surface. The layout's offset inside it is added
      // before scaling, both being application pixels: origin 100 and offset 40 at scale 2 give
      // 280.
      gdk_window_get_origin(surface, &origin_x, &origin_y);
      // The client area is the layout, wherever the toolkit put it.
      int offset_x = 0;
      int offset_y = 0;
      if (!gtk_widget_translate_coordinates(record->layout.get(), widget, 0, 0,
                                            &offset_x, &offset_y)) {
        // The translation fails while either widget is unrealized; the inner position then falls
        // back to the surface's origin.
        offset_x = offset_y = 0;
      }
      geometry.inner_position =
          PhysicalPosition{to_physical_coordinate(origin_x + offset_x, scale),
                           to_physical_coordinate(origin_y + offset_y, scale)};
    }
  }
  // The layout's request is the client area's minimum (see create_window).
  int min_width = -1;
  int min_height = -1;
  gtk_widget_get_size_request(record->layout.get(), &min_width, &min_height);
  // GTK reports -1 for a side without a request, so a layout that asks for nothing leaves the
  // minimum unset.
  if (min_width > 0 || min_height > 0) {
    geometry.min_inner_size =
        PhysicalSize{to_physical(min_width, scale),
                     to_physical(min_height, scale)};
  }
  return geometry;
}

Result<WindowState> GtkBackend::window_state(WindowId id) {
  check_ui_thread();
  WindowRecord* record = find_window(id);
  if (!record) return Error{"window not found"};
  GtkWidget* widget = record->window.get();
  GtkWindow* window = GTK_WINDOW(widget);
  GdkWindow* surface = gtk_widget_get_window(widget);
  // A window not yet realized has no surface; zero flags make it neither minimized nor fullscreen,
  // while the title, theme and other toolkit properties are still answered.
  const GdkWindowState flags =
      surface ? gdk_window_get_state(surface) : static_cast<GdkWindowState>(0);

  WindowState state;
  const char* title = gtk_window_get_title(window);
  state.title = title ? title : "";
  state.theme = shown_theme();
  state.maximized = gtk_window_is_maximized(window);
  state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  state.focused = gtk_window_is_active(window);
  state.visible = gtk_widget_get_visible(widget);
  state.enabled = gtk_widget_is_sensitive(widget);
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  // GTK 3 has no switches of their own: a window manager offers to
  // maximise a window whose size may change, and to minimise any window.
  state.maximizable = state.resizable;
  state.minimizable = true;
  state.closable = gtk_window_get_deletable(window);
  // Either is enough: our own record of the wish, or the state the window manager reports.
  state.always_on_top =
      record->keep_above || (flags & GDK_WINDOW_STATE_ABOVE) != 0;
  return state;
}

// Goes by the state GTK knows now. Maximising is a request to the window manager, so ok means it
// was made, not that the window has changed already.
Status GtkBackend::toggle_maximize(WindowId id) {
  check_ui_thread();
  WindowRecord* record = find_window(id);
  if (!record) return Error{"window not found"};
  GtkWindow* window = GTK_WINDOW(record->window.get());
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
  return Status::ok_status();
}

std::vector<Monitor> GtkBackend::monitors() {
  check_ui_thread();
  std::vector<Monitor> monitors;
  // Before initialization GDK is not asked for a display at all, and the list comes back empty.
  GdkDisplay* display = initialized_ ? gdk_display_get_default() : nullptr;
  if (!display) return monitors;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
      monitors.push_back(describe(monitor, primary));
  }
  return monitors;
}

// An unknown id is an error; a known window that has no surface yet, or no monitor, is a success
// holding an empty optional.
Result<std::optional<Monitor>> GtkBackend::window_monitor(WindowId id) {
  check_ui_thread();
  WindowRecord* record = find_window(id);
  if (!record) return Error{"window not found"};
  GtkWidget* widget = record->window.get();
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (!surface) return std::optional<Monitor>();
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, surface);
  if (!monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(
      describe(monitor, gdk_display_get_primary_monitor(display)));
}

std::optional<PhysicalPosition> GtkBackend::cursor_position() {
  check_ui_thread();
  GdkDisplay* display = initialized_ ? gdk_display_get_default() : nullptr;
  // Also turns away the null display of an uninitialized backend, so the calls below may rely on
  // it.
  if (!has_global_positions(display)) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // The scale is that of the monitor at the pointer, so the same application position gives other
  // physical numbers on another monitor: x 500 becomes 1000 at scale 2. With no monitor it is
  // taken as 1.
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPosition{to_physical_coordinate(x, scale),
                          to_physical_coordinate(y, scale)};
}

// Unlike the window queries this answers in application pixels, with no scale applied.
Result<LogicalRect> GtkBackend::webview_bounds(WebviewId id) {
  check_ui_thread();
  WebviewRecord* record = find_webview(id);
  WindowRecord* window = record ? find_window(record->window) : nullptr;
  if (!window) return Error{"webview not found"};
  // Where the layout places it and the size it asks for: what was last
  // set, also before the toolkit has allocated it.
  int x = 0;
  int y = 0;
  gtk_container_child_get(GTK_CONTAINER(window->layout.get()),
                          record->view.get(), "x", &x, "y", &y, nullptr);
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(record->view.get(), &width, &height);
  // A size never requested reads as -1 and is given as 0.
  return LogicalRect{static_cast<double>(x), static_cast<double>(y),
                     static_cast<double>(std::max(width, 0)),
                     static_cast<double>(std::max(height, 0))};
}

// Only an unknown id is an error. A webview without an inspector is left as it is and still gets
// ok.
Status GtkBackend::toggle_devtools(WebviewId id) {
  check_ui_thread();
  WebviewRecord* record = find_webview(id);
  if (!record) return Error{"webview not found"};
  auto* view = WEBKIT_WEB_VIEW(record->view.get());
  // The build and the window's configuration gave the webview an inspector
  // or not (gtk_webview.cc).
  if (!webkit_settings_get_enable_developer_extras(
          webkit_web_view_get_settings(view)))
    return Status::ok_status();
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  // The inspector has a view of its own only while it is open.
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return Status::ok_status();
}

}  // namespace nuve::shell::gtk
