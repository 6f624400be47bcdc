#ifndef NUVE_SHELL_PORT_WINDOW_MEMORY_H_
#define NUVE_SHELL_PORT_WINDOW_MEMORY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/types.h"

// What the window remembers across restarts (its size, where it was, and
// whether it was maximised or fullscreen), and how that is fitted to the
// monitors there are now. Logical pixels throughout: what the toolkit
// takes for a window's size and place.

namespace nuve::shell {

struct SavedWindow {
  LogicalSize size;  // the client area, when neither maximised nor fullscreen
  // The top-left corner; nullopt where the windowing system keeps global
  // positions from clients (Wayland).
  std::optional<LogicalPosition> position;
  bool maximized = false;
  bool fullscreen = false;

  friend bool operator==(const SavedWindow&, const SavedWindow&) = default;
};

// nullopt for anything but the file's own form with sane values: whole
// numbers, sizes from 1 to 100000, positions within ±1000000.
std::optional<SavedWindow> parse_saved_window(std::string_view text);
std::string saved_window_text(const SavedWindow& window);

// Where a saved window goes now. `work_areas`: each monitor's work area
// (the screen less panels and docks), the primary one first. The size
// never goes below `minimum`; it shrinks to the work area of the monitor
// the window was on (the primary one when that monitor is gone or the
// position is unknown), and the window is moved into that work area.
SavedWindow fit_saved_window(const SavedWindow& saved,
                             const std::vector<LogicalRect>& work_areas,
                             LogicalSize minimum);

// A first start's size: `wanted`, shrunk to fit `work_area` (the primary
// monitor's), never below `minimum`.
LogicalSize fit_first_size(LogicalSize wanted, const LogicalRect& work_area,
                           LogicalSize minimum);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_WINDOW_MEMORY_H_
