/*
 * Checks which shortcut a key press stands for, given its key name and the state of Ctrl, Shift
 * and Alt. The helpers build single presses, so no window or event is involved. A press that is no
 * shortcut gives nullopt, which leaves it to the engine. Modifiers are part of the match: Ctrl+R
 * reloads, Ctrl+Alt+R does nothing.
 */
#include "shell/port/shortcuts.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace nuve::shell {
namespace {

struct Case {
  KeyPress press;
  std::optional<Shortcut> expected;
};

// The three flags are ctrl, shift and alt, in that order.
KeyPress ctrl(std::string key, bool shift = false) {
  return {std::move(key), true, shift, false};
}
KeyPress plain(std::string key, bool shift = false) {
  return {std::move(key), false, shift, false};
}
KeyPress alt(std::string key) { return {std::move(key), false, false, true}; }

TEST(Shortcuts, EachKeyDoesWhatBrowsersDo) {
  // The key stays a lower-case "r" in both reload rows, so the Shift flag alone tells them apart.
  const std::vector<Case> cases = {
      {ctrl("r"), Shortcut::kReload},
      {ctrl("r", true), Shortcut::kReloadBypassCache},
      {plain("F5"), Shortcut::kReload},
      {plain("F5", true), Shortcut::kReloadBypassCache},
      {ctrl("0"), Shortcut::kZoomReset},
      {ctrl("-"), Shortcut::kZoomOut},
      {alt("ArrowLeft"), Shortcut::kBack},
      {alt("ArrowRight"), Shortcut::kForward},
      {plain("BrowserBack"), Shortcut::kBack},
      {plain("BrowserForward"), Shortcut::kForward},
      {ctrl("f"), Shortcut::kFind},
      {plain("F3"), Shortcut::kFindNext},
      {plain("F3", true), Shortcut::kFindPrevious},
      {ctrl("p"), Shortcut::kPrint},
      {ctrl("q"), Shortcut::kQuit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortcut_for(c.press), c.expected)
        << c.press.key << " ctrl=" << c.press.ctrl
        << " shift=" << c.press.shift << " alt=" << c.press.alt;
  }
}

// "+" takes Shift on a US layout and none on others; "=" is the same key
// unshifted there, and the keypad's "+" needs nothing.
TEST(Shortcuts, ZoomInWhateverItTakesToTypePlus) {
  EXPECT_EQ(shortcut_for(ctrl("+", true)), Shortcut::kZoomIn);
  EXPECT_EQ(shortcut_for(ctrl("+", false)), Shortcut::kZoomIn);
  EXPECT_EQ(shortcut_for(ctrl("=", false)), Shortcut::kZoomIn);
  EXPECT_EQ(shortcut_for(ctrl("=", true)), Shortcut::kZoomIn);
  // "_" is what Shift makes of "-" on a US layout, so zooming out works with Shift held too.
  EXPECT_EQ(shortcut_for(ctrl("_", true)), Shortcut::kZoomOut);
}

// Keys the shell leaves alone: plain typing, other modifiers, the page's
// own arrows, and Alt with the keys of other shortcuts.
TEST(Shortcuts, OtherKeysAreLeftToTheEngine) {
  // Many of these are one modifier away from a real shortcut. Unlike zooming in, which ignores
  // Shift, resetting the zoom, quitting and going back are not matched when Shift is added. An
  // empty key name matches nothing.
  const std::vector<KeyPress> left = {
      plain("r"),          plain("f"),          plain("+"),
      plain("ArrowLeft"),  ctrl("ArrowLeft"),   alt("r"),
      {"r", true, false, true},                 ctrl("0", true),
      ctrl("a"),           ctrl("c"),           ctrl("v"),
      plain("Escape"),     {"q", true, true, false},
      {"ArrowLeft", false, true, true},         plain(""),
  };
  for (const KeyPress& press : left) {
    EXPECT_EQ(shortcut_for(press), std::nullopt)
        << press.key << " ctrl=" << press.ctrl << " shift=" << press.shift
        << " alt=" << press.alt;
  }
}

}  // namespace
}  // namespace nuve::shell
