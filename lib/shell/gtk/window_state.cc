/*
 * Carries a window's size, position and maximised and fullscreen flags from one run to the next.
 * restore() reads the saved text, has it fitted to the monitors present now and applies it;
 * watch() then connects the signals that keep current_ up to date, and save() writes current_ out.
 * restore() also fills current_, so a save has a size to write even when no signal came in
 * between. With an empty path, reading and writing are skipped while fitting and tracking go on.
 */
#include "shell/gtk/window_state.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <vector>

#include "shell/gtk/data_file.h"

namespace nuve::shell::gtk {

namespace {

constexpr char kWhat[] = "window state";

// Each monitor's work area, the primary one first.
std::vector<LogicalRect> work_areas(GdkDisplay* display) {
  std::vector<LogicalRect> areas;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const LogicalRect rect{static_cast<double>(area.x),
                           static_cast<double>(area.y),
                           static_cast<double>(area.width),
                           static_cast<double>(area.height)};
    // restore() takes the front entry as the work area for a first start. When the display names
    // no primary monitor, none matches and the display's order stands.
    if (monitor == primary) {
      areas.insert(areas.begin(), rect);
    } else {
      areas.push_back(rect);
    }
  }
  return areas;
}

// Only X11 lets a client say where its window goes.
bool has_global_positions(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*,
                      void* data) noexcept {
  static_cast<WindowStateStore*>(data)->configured(GTK_WINDOW(widget));
  // FALSE lets the event go on to GTK's own handling.
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event,
                  void* data) noexcept {
  static_cast<WindowStateStore*>(data)->state_changed(
      event->new_window_state);
  return FALSE;
}

}  // namespace

WindowStateStore::WindowStateStore(std::string path, DataFileOutcome outcome)
    : path_(std::move(path)), outcome_(std::move(outcome)) {}

WindowStateStore::~WindowStateStore() {
  // A handler left connected would call into a destroyed store.
  if (watched_) g_signal_handlers_disconnect_by_data(watched_.get(), this);
}

bool WindowStateStore::restore(GtkWindow* window, LogicalSize& size,
                               LogicalSize minimum) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const std::vector<LogicalRect> areas = work_areas(display);
  std::optional<SavedWindow> saved;
  if (!path_.empty()) {
    if (auto text = read_data_file(path_, kWhat)) {
      saved = parse_saved_window(*text);
      // A file that was read but does not parse is reported, then treated like a first start.
      if (!saved) report_broken_data_file(path_, kWhat);
    }
  }
  if (!saved) {
    // With no monitor known, the configured size stays as it came in.
    if (!areas.empty()) size = fit_first_size(size, areas.front(), minimum);
    current_.size = size;
    return false;
  }
  // A position saved under X11 cannot be applied on a display without global positions, so it is
  // dropped before fitting.
  if (!has_global_positions(display)) saved->position.reset();
  const SavedWindow fitted = fit_saved_window(*saved, areas, minimum);
  size = fitted.size;
  // The flags are taken over at once, not when the window reports them: configured() then ignores
  // the size of a window that starts maximised, and the size to return to is kept.
  current_ = fitted;
  if (fitted.maximized) gtk_window_maximize(window);
  if (fitted.fullscreen) gtk_window_fullscreen(window);
  if (!fitted.position) return false;
  gtk_window_move(window, static_cast<int>(fitted.position->x),
                  static_cast<int>(fitted.position->y));
  return true;
}

void WindowStateStore::watch(GtkWindow* window) {
  // Without this, watching the same window twice would run each handler twice per event.
  if (watched_) g_signal_handlers_disconnect_by_data(watched_.get(), this);
  watched_ = GObjectPtr<GtkWidget>::share(GTK_WIDGET(window));
  g_signal_connect(window, "configure-event", G_CALLBACK(&on_configure),
                   this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&on_state),
                   this);
}

void WindowStateStore::configured(GtkWindow* window) {
  // A maximised or fullscreen window's size is not the one to give back
  // when it is restored.
  if (current_.maximized || current_.fullscreen) return;
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  current_.size = {static_cast<double>(width), static_cast<double>(height)};
  if (has_global_positions(gtk_widget_get_display(GTK_WIDGET(window)))) {
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    current_.position = LogicalPosition{static_cast<double>(x),
                                        static_cast<double>(y)};
  }
}

void WindowStateStore::state_changed(GdkWindowState state) {
  // The event carries the whole new state, so a missing bit clears its flag and configured()
  // records sizes again.
  current_.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  current_.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

void WindowStateStore::save() const {
  // A size below 1 means that none is known yet; writing it would replace a usable file.
  if (path_.empty() || current_.size.width < 1 ||
      current_.size.height < 1)
    return;
  write_data_file(path_, saved_window_text(current_), kWhat, outcome_);
}

}  // namespace nuve::shell::gtk
