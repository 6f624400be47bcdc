#ifndef NUVE_SHELL_PORT_ZOOM_H_
#define NUVE_SHELL_PORT_ZOOM_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Page zoom as browsers step it, and the levels the shell remembers across
// restarts (one per webview label, kept in the data folder).

namespace nuve::shell {

inline constexpr double kZoomDefault = 1.0;
inline constexpr double kZoomMin = 0.3;
inline constexpr double kZoomMax = 3.0;

// The next level up (`direction` > 0) or down from `level`, on the ladder
// browsers use (30 % ... 300 %); a level between steps goes to the
// neighbouring step, and the ends stay where they are. A level that is not
// a number counts as 100 %.
double zoom_step(double level, int direction);

// `level` as a level the shell applies: within [30 %, 300 %], 100 % for
// anything that is not a finite number.
double clamp_zoom(double level);

// Turns a mouse wheel into zoom steps: wheel clicks are a step each, and
// smooth scrolling (touchpads, high-resolution wheels) adds up its deltas
// until they make a whole click.
class WheelZoom {
 public:
  // `delta_y`: the wheel's vertical delta, one click = 1.0, negative away
  // from the user (up). Returns the steps to make: > 0 in, < 0 out.
  int add(double delta_y);
  void reset() { pending_ = 0.0; }

 private:
  double pending_ = 0.0;
};

// The remembered levels, by webview label.
using ZoomLevels = std::map<std::string, double>;

// Reads the file's text; nullopt for anything but a JSON object of labels to
// numbers (the levels are clamped; labels beyond a few dozen are dropped).
std::optional<ZoomLevels> parse_zoom_levels(std::string_view text);
std::string zoom_levels_text(const ZoomLevels& levels);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_ZOOM_H_
