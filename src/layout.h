#ifndef NUVE_DESKTOP_LAYOUT_H_
#define NUVE_DESKTOP_LAYOUT_H_

#include "shell/app.h"

namespace nuve {

// The client area of `window` in logical pixels, each side at least 1.0:
// the inner size divided by the scale factor (1.0 when that can't be read).
// Fails only when the inner size can't be read. Any thread.
shell::Result<shell::LogicalSize> logical_client_area(
    const shell::Window& window);

// max(x, 1.0), and 1.0 for NaN.
double at_least_one(double x);

// Places the main webview and the in-app browser inside window `main` from
// the window's current size and the Browser state. Runs on the UI thread
// (resizes, close) and on workers (open); reports nothing.
void apply_layout(const shell::AppHandle& app);

// The start-up hook: attaches on_main_window_event to window `main`.
shell::Status on_startup(const shell::AppHandle& app);

// Lays out again on every resize of window `main`, on nothing else.
void on_main_window_event(const shell::AppHandle& app,
                          const shell::WindowEvent& event);

}  // namespace nuve

#endif  // NUVE_DESKTOP_LAYOUT_H_
