#include "shell/port/zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace nuve::shell {
namespace {

TEST(Zoom, StepsClimbTheBrowsersLadderAndStopAtItsEnds) {
  std::vector<double> up;
  for (double level = kZoomDefault; up.size() < 20;) {
    const double next = zoom_step(level, 1);
    if (next == level) break;
    up.push_back(level = next);
  }
  EXPECT_EQ(up, (std::vector<double>{1.1, 1.2, 1.33, 1.5, 1.7, 2.0, 2.4, 3.0}));
  std::vector<double> down;
  for (double level = kZoomDefault; down.size() < 20;) {
    const double next = zoom_step(level, -1);
    if (next == level) break;
    down.push_back(level = next);
  }
  EXPECT_EQ(down, (std::vector<double>{0.9, 0.8, 0.67, 0.5, 0.3}));
}

TEST(Zoom, LevelsOffTheLadderGoToTheNeighbouringStep) {
  EXPECT_DOUBLE_EQ(zoom_step(1.25, 1), 1.33);
  EXPECT_DOUBLE_EQ(zoom_step(1.25, -1), 1.2);
  // The engine may hand back a step with rounding.
  EXPECT_DOUBLE_EQ(zoom_step(1.3300001, 1), 1.5);
  EXPECT_DOUBLE_EQ(zoom_step(1.3299999, -1), 1.2);
  // Outside the range or not a number.
  EXPECT_DOUBLE_EQ(zoom_step(9.0, 1), 3.0);
  EXPECT_DOUBLE_EQ(zoom_step(0.01, -1), 0.3);
  EXPECT_DOUBLE_EQ(zoom_step(std::nan(""), 1), 1.1);
  EXPECT_DOUBLE_EQ(
      zoom_step(std::numeric_limits<double>::infinity(), -1), 0.9);
}

TEST(Zoom, WheelClicksAreStepsAndSmoothScrollingAddsUp) {
  WheelZoom wheel;
  EXPECT_EQ(wheel.add(-1.0), 1);  // up: in
  EXPECT_EQ(wheel.add(1.0), -1);  // down: out
  // A touchpad's small deltas make a step once they add up to a click.
  int steps = 0;
  for (int i = 0; i < 9; ++i) steps += wheel.add(-0.25);
  EXPECT_EQ(steps, 2);
  // A turn of direction drops what was left of the other way.
  EXPECT_EQ(wheel.add(0.75), 0);
  EXPECT_EQ(wheel.add(0.25), -1);
  EXPECT_EQ(wheel.add(std::nan("")), 0);
  EXPECT_EQ(wheel.add(-2.5), 2);
}

TEST(Zoom, LevelsFileRoundTripsAndRefusesWhatItIsNot) {
  const ZoomLevels levels = {{"main", 1.5}, {"browser", 0.8}};
  EXPECT_EQ(parse_zoom_levels(zoom_levels_text(levels)), levels);
  // Out-of-range levels are brought into range, not refused.
  EXPECT_EQ(parse_zoom_levels(R"({"main": 40, "browser": -1})"),
            (ZoomLevels{{"main", 3.0}, {"browser", 0.3}}));
  for (const char* broken :
       {"", "{", "[]", "null", "1.5", R"({"main": "big"})",
        R"({"main": null})", R"({"main": {"level": 1}})", "\xff\xfe"}) {
    EXPECT_EQ(parse_zoom_levels(broken), std::nullopt) << broken;
  }
}

TEST(Zoom, AHostileLevelsFileStaysSmall) {
  std::string text = "{";
  for (int i = 0; i < 1000; ++i)
    text += (i ? "," : "") + std::string("\"label") + std::to_string(i) +
            "\": 1.1";
  text += ", \"" + std::string(1000, 'x') + "\": 2}";
  auto levels = parse_zoom_levels(text);
  ASSERT_TRUE(levels.has_value());
  EXPECT_LE(levels->size(), 32u);
  EXPECT_FALSE(levels->contains(std::string(1000, 'x')));
}

}  // namespace
}  // namespace nuve::shell
