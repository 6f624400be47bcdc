/*
 * Divides window `main` between its two webviews: the page on top and, while it is open, the
 * in-app browser under it. Each pass reads the window's size and one Browser snapshot afresh, so
 * nothing is remembered between passes. Resize events come in through the listener that the
 * start-up hook attaches; opens and closes call the pass directly.
 */
#include "layout.h"

#include "browser_state.h"

namespace nuve {
double at_least_one(double x) { return x >= 1.0 ? x : 1.0; }

shell::Result<shell::LogicalSize> logical_client_area(
    const shell::Window& window) {
  auto size = window.inner_size();
  if (!size) return size.error();
  auto scale = window.scale_factor();
  const double s = scale ? scale.value() : 1.0;
  // Physical to logical: 1280 x 800 at scale 1.25 gives 1024 x 640; a minimised 0 x 0 gives 1 x 1.
  return shell::LogicalSize{at_least_one(size->width / s),
                            at_least_one(size->height / s)};
}

void apply_layout(const shell::AppHandle& app) {
  auto window = app.get_window("main");
  if (!window) return;
  auto area = logical_client_area(*window);
  if (!area) return;
  const double width = area->width;
  const double height = area->height;

  const Browser::Snapshot state = app.state<Browser>().read();
  double top = state.top >= 1.0 ? state.top : 1.0;
  // A top of 5000 in a height of 840 becomes 840, which leaves the browser its minimum height of
  // 1.
  if (top > height) top = height;

  auto main_view = app.get_webview("main");
  auto browser_view = app.get_webview(kBrowserLabel);
  // Requests only adjust the view: a failed one is dropped and the rest are
  // still made.
  if (state.open) {
    if (main_view) {
      (void)main_view->set_position({0, 0});
      (void)main_view->set_size({width, top});
    }
    if (browser_view) {
      (void)browser_view->set_position({0, top});
      (void)browser_view->set_size({width, at_least_one(height - top)});
    }
  } else if (main_view) {
    (void)main_view->set_position({0, 0});
    (void)main_view->set_size({width, height});
  }
}

shell::Status on_startup(const shell::AppHandle& app) {
  auto window = app.get_window("main");
  if (!window) return {};
  (void)window->on_window_event([app](const shell::WindowEvent& event) {
    on_main_window_event(app, event);
  });
  return {};
}

void on_main_window_event(const shell::AppHandle& app,
                          const shell::WindowEvent& event) {
  if (event.kind == shell::WindowEvent::Kind::kResized) apply_layout(app);
}

}  // namespace nuve
