#include "shell/port/zoom.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

namespace nuve::shell {

namespace {

constexpr std::array kLadder{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                             1.2, 1.33, 1.5, 1.7, 2.0, 2.4, 3.0};
// A level read back from the engine may be off a step by rounding.
constexpr double kSlack = 0.005;
constexpr size_t kMaxLabels = 32;
constexpr size_t kMaxLabelLength = 128;

}  // namespace

double clamp_zoom(double level) {
  if (!std::isfinite(level)) return kZoomDefault;
  return std::clamp(level, kZoomMin, kZoomMax);
}

double zoom_step(double level, int direction) {
  level = clamp_zoom(level);
  if (direction > 0) {
    for (double step : kLadder)
      if (step > level + kSlack) return step;
    return kLadder.back();
  }
  if (direction < 0) {
    for (auto it = kLadder.rbegin(); it != kLadder.rend(); ++it)
      if (*it < level - kSlack) return *it;
    return kLadder.front();
  }
  return level;
}

int WheelZoom::add(double delta_y) {
  if (!std::isfinite(delta_y)) return 0;
  // A turn of direction starts over: what was left of the other way is
  // not the user's intent any more.
  if ((delta_y > 0) != (pending_ > 0) && pending_ != 0.0) pending_ = 0.0;
  pending_ += delta_y;
  const double whole = std::trunc(pending_);
  pending_ -= whole;
  // Up (negative) zooms in, as in browsers.
  return -static_cast<int>(std::clamp(whole, -100.0, 100.0));
}

std::optional<ZoomLevels> parse_zoom_levels(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  ZoomLevels levels;
  for (const auto& [label, value] : json.items()) {
    if (!value.is_number()) return std::nullopt;
    if (label.empty() || label.size() > kMaxLabelLength) continue;
    if (levels.size() >= kMaxLabels) break;
    levels[label] = clamp_zoom(value.get<double>());
  }
  return levels;
}

std::string zoom_levels_text(const ZoomLevels& levels) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [label, level] : levels) json[label] = clamp_zoom(level);
  return json.dump(2) + "\n";
}

}  // namespace nuve::shell
