/*
 * Converts the saved window to and from JSON text, and fits sizes and positions to the monitors.
 * parse_saved_window refuses the whole record for one bad value, but knows nothing of monitors;
 * fit_saved_window does that part. Restored and first windows share fit_size, so both follow the
 * same size rule.
 */
#include "shell/port/window_memory.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace nuve::shell {

namespace {

constexpr double kMaxSize = 100000;
constexpr double kMaxPosition = 1000000;

// Both bounds are allowed. 800 and 800.0 pass, 800.5 does not; a missing key and a wrong type give
// the same nullopt.
std::optional<double> whole(const nlohmann::json& json, const char* name,
                            double low, double high) {
  auto it = json.find(name);
  if (it == json.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!std::isfinite(value) || value != std::floor(value) || value < low ||
      value > high)
    return std::nullopt;
  return value;
}

// Areas that merely touch give 0. Both extents are tested because two negative ones would multiply
// to a positive area.
double overlap(const LogicalRect& a, const LogicalRect& b) {
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h =
      std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Shrinks `size` to `area`, never below `minimum`.
LogicalSize fit_size(LogicalSize size, const LogicalRect& area,
                     LogicalSize minimum) {
  // The minimum is applied last and so wins over the area: width 1200, area 800 and minimum 900
  // give 900.
  return {std::max(std::min(size.width, area.width), minimum.width),
          std::max(std::min(size.height, area.height), minimum.height)};
}

}  // namespace

std::optional<SavedWindow> parse_saved_window(std::string_view text) {
  // The false turns exceptions off; bad text comes back as a discarded value instead.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  SavedWindow window;
  auto width = whole(json, "width", 1, kMaxSize);
  auto height = whole(json, "height", 1, kMaxSize);
  if (!width || !height) return std::nullopt;
  window.size = {*width, *height};
  // One coordinate without the other refuses the record, as whole finds no number for the missing
  // one. With neither, the position stays unset.
  if (json.contains("x") || json.contains("y")) {
    auto x = whole(json, "x", -kMaxPosition, kMaxPosition);
    auto y = whole(json, "y", -kMaxPosition, kMaxPosition);
    if (!x || !y) return std::nullopt;
    window.position = LogicalPosition{*x, *y};
  }
  for (auto [name, flag] : {std::pair{"maximized", &window.maximized},
                            std::pair{"fullscreen", &window.fullscreen}}) {
    auto it = json.find(name);
    // A missing flag keeps its default of false, while one that is not a boolean refuses the
    // record.
    if (it == json.end()) continue;
    if (!it->is_boolean()) return std::nullopt;
    *flag = it->get<bool>();
  }
  return window;
}

std::string saved_window_text(const SavedWindow& window) {
  // Rounded to integers because parse_saved_window refuses fractions.
  nlohmann::json json = {{"width", std::lround(window.size.width)},
                         {"height", std::lround(window.size.height)},
                         {"maximized", window.maximized},
                         {"fullscreen", window.fullscreen}};
  if (window.position) {
    json["x"] = std::lround(window.position->x);
    json["y"] = std::lround(window.position->y);
  }
  return json.dump(2) + "\n";
}

SavedWindow fit_saved_window(const SavedWindow& saved,
                             const std::vector<LogicalRect>& work_areas,
                             LogicalSize minimum) {
  SavedWindow fitted = saved;
  fitted.size = {std::max(saved.size.width, minimum.width),
                 std::max(saved.size.height, minimum.height)};
  if (work_areas.empty()) return fitted;
  // The monitor that shows most of the window; the primary one when none
  // does (it was unplugged) or the position is unknown.
  const LogicalRect* area = &work_areas.front();
  if (saved.position) {
    const LogicalRect where{saved.position->x, saved.position->y,
                            fitted.size.width, fitted.size.height};
    double best = 0;
    for (const LogicalRect& candidate : work_areas) {
      // Strictly greater, so the earlier area wins a tie.
      if (const double shown = overlap(where, candidate); shown > best) {
        best = shown;
        area = &candidate;
      }
    }
  }
  fitted.size = fit_size(fitted.size, *area, minimum);
  if (saved.position) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. In an area from 0 to 1920, a window 800 wide at 1500 moves to 1120; one wider than
    // the area starts at its left edge.
    const double x = std::clamp(saved.position->x, area->x,
                                std::max(area->x, area->x + area->width -
                                                      fitted.size.width));
    const double y = std::clamp(saved.position->y, area->y,
                                std::max(area->y, area->y + area->height -
                                                      fitted.size.height));
    fitted.position = LogicalPosition{x, y};
  }
  return fitted;
}

LogicalSize fit_first_size(LogicalSize wanted, const LogicalRect& work_area,
                           LogicalSize minimum) {
  // Without this, an empty area would shrink the size to `minimum`.
  if (work_area.width <= 0 || work_area.height <= 0) return wanted;
  return fit_size(wanted, work_area, minimum);
}

}  // namespace nuve::shell
