/*
 * Checks what happens to a window's size, position and state between two runs. The first tests
 * write a `SavedWindow` as text and parse it back, or expect the parser to refuse the text; the
 * later ones fit a saved window, or the size wanted at a first start, to the work areas at hand.
 * The fitting tests share `kMinimum`, and the table of saved windows is run against
 * `kTwoMonitors`.
 */
#include "shell/port/window_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuve::shell {
namespace {

constexpr LogicalSize kMinimum{380, 560};
// A 1920x1080 primary monitor with a 32 px panel on top, and a 1280x1024
// one to its right.
const std::vector<LogicalRect> kTwoMonitors = {{0, 32, 1920, 1048},
                                               {1920, 0, 1280, 1024}};

// The three windows cover a negative coordinate, a missing position and each of the two flags set
// on its own, so a field lost or swapped on the way shows as an unequal window.
TEST(WindowMemory, TheFileRoundTrips) {
  for (const SavedWindow& window :
       {SavedWindow{{1000, 700}, LogicalPosition{-20, 40}, false, false},
        SavedWindow{{400, 600}, std::nullopt, true, false},
        SavedWindow{{1280, 840}, LogicalPosition{0, 0}, false, true}}) {
    EXPECT_EQ(parse_saved_window(saved_window_text(window)), window)
        << saved_window_text(window);
  }
}

TEST(WindowMemory, ABrokenOrHostileFileIsRefusedWhole) {
  for (const char* text : {
           "",
           "{",
           "[]",
           "{\"width\": 800}",
           "{\"width\": 800, \"height\": \"600\"}",
           "{\"width\": 0, \"height\": 600}",
           "{\"width\": -800, \"height\": 600}",
           "{\"width\": 800.5, \"height\": 600}",
           "{\"width\": 1e300, \"height\": 600}",
           "{\"width\": 800, \"height\": 600, \"x\": 10}",
           "{\"width\": 800, \"height\": 600, \"x\": 1e9, \"y\": 0}",
           "{\"width\": 800, \"height\": 600, \"x\": null, \"y\": 0}",
           "{\"width\": 800, \"height\": 600, \"maximized\": 1}",
           "{\"width\": 800, \"height\": 600, \"fullscreen\": \"yes\"}",
       }) {
    // One bad field costs the whole file: a good size beside a lone `x` or a numeric `maximized`
    // is not salvaged, and the caller gets nullopt.
    EXPECT_EQ(parse_saved_window(text), std::nullopt) << text;
  }
}

struct FitCase {
  const char* why;
  SavedWindow saved;
  SavedWindow expected;
};

TEST(WindowMemory, ASavedWindowIsFittedToTheMonitorsThereAreNow) {
  const std::vector<FitCase> cases = {
      {"fits where it was",
       {{1000, 700}, LogicalPosition{100, 100}},
       {{1000, 700}, LogicalPosition{100, 100}}},
      {"on the second monitor",
       {{800, 600}, LogicalPosition{2000, 100}},
       {{800, 600}, LogicalPosition{2000, 100}}},
      {"under the panel: moved below it",
       {{800, 600}, LogicalPosition{100, 0}},
       {{800, 600}, LogicalPosition{100, 32}}},
      {"hanging off the right edge: moved in",
       {{1000, 700}, LogicalPosition{2800, 500}},
       {{1000, 700}, LogicalPosition{2200, 324}}},
      {"on a monitor unplugged since: back on the primary",
       {{800, 600}, LogicalPosition{5000, 3000}},
       {{800, 600}, LogicalPosition{1120, 480}}},
      {"bigger than the work area: shrunk to it",
       {{2500, 1500}, LogicalPosition{-100, -100}},
       {{1920, 1048}, LogicalPosition{0, 32}}},
      {"below the minimum: raised to it",
       {{100, 100}, LogicalPosition{10, 40}},
       {{380, 560}, LogicalPosition{10, 40}}},
      {"no position (Wayland): the size only",
       {{2500, 700}, std::nullopt, true, false},
       {{1920, 700}, std::nullopt, true, false}},
  };
  // A window is moved only as far as its work area demands. On the second monitor, which ends at x
  // 3200 and y 1024, a 1000x700 window goes to 3200 - 1000 = 2200 and 1024 - 700 = 324. From the
  // unplugged monitor an 800x600 one lands at 1920 - 800 = 1120 and 1080 - 600 = 480.
  for (const FitCase& c : cases) {
    EXPECT_EQ(fit_saved_window(c.saved, kTwoMonitors, kMinimum), c.expected)
        << c.why;
  }
}

TEST(WindowMemory, AWorkAreaSmallerThanTheMinimumKeepsTheMinimum) {
  // The minimum wins over the work area: 800x900 ends at 380x560, not 320x480. As that cannot fit,
  // the window starts at the area's top left corner and overhangs on the right and below.
  const SavedWindow fitted = fit_saved_window(
      {{800, 900}, LogicalPosition{50, 50}}, {{0, 0, 320, 480}}, kMinimum);
  EXPECT_EQ(fitted.size, kMinimum);
  EXPECT_EQ(fitted.position, (LogicalPosition{0, 0}));
  // No monitor known: the size is only kept above the minimum.
  EXPECT_EQ(fit_saved_window({{100, 900}, LogicalPosition{-5000, 0}}, {},
                             kMinimum),
            (SavedWindow{{380, 900}, LogicalPosition{-5000, 0}}));
}

TEST(WindowMemory, AFirstStartOnASmallScreenFitsItsWorkArea) {
  const LogicalSize wanted{1280, 840};
  EXPECT_EQ(fit_first_size(wanted, {0, 0, 1920, 1080}, kMinimum), wanted);
  EXPECT_EQ(fit_first_size(wanted, {0, 27, 1024, 741}, kMinimum),
            (LogicalSize{1024, 741}));
  EXPECT_EQ(fit_first_size(wanted, {0, 0, 300, 400}, kMinimum), kMinimum);
  // An empty work area counts as unknown, so the wanted size stays instead of dropping to the
  // minimum.
  EXPECT_EQ(fit_first_size(wanted, {0, 0, 0, 0}, kMinimum), wanted);
}

}  // namespace
}  // namespace nuve::shell
