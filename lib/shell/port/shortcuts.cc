#include "shell/port/shortcuts.h"

#include <array>
#include <string_view>

namespace nuve::shell {

namespace {

// Whether a binding asks for Shift. kAny: the character is what counts,
// whatever it took to type it (on a US layout "+" needs Shift, on others
// it does not).
enum class ShiftRule { kUp, kDown, kAny };

struct Binding {
  std::string_view key;
  bool ctrl;
  bool alt;
  ShiftRule shift;
  Shortcut does;
};

// One line per key. Keys a page may still take are not here: the backend
// asks only about keys the page left alone.
constexpr std::array kBindings{
    Binding{"r", true, false, ShiftRule::kUp, Shortcut::kReload},
    Binding{"r", true, false, ShiftRule::kDown, Shortcut::kReloadBypassCache},
    Binding{"F5", false, false, ShiftRule::kUp, Shortcut::kReload},
    Binding{"F5", false, false, ShiftRule::kDown, Shortcut::kReloadBypassCache},
    Binding{"F5", true, false, ShiftRule::kUp, Shortcut::kReloadBypassCache},
    Binding{"+", true, false, ShiftRule::kAny, Shortcut::kZoomIn},
    Binding{"=", true, false, ShiftRule::kAny, Shortcut::kZoomIn},
    Binding{"-", true, false, ShiftRule::kAny, Shortcut::kZoomOut},
    Binding{"_", true, false, ShiftRule::kDown, Shortcut::kZoomOut},
    Binding{"0", true, false, ShiftRule::kUp, Shortcut::kZoomReset},
    Binding{"ArrowLeft", false, true, ShiftRule::kUp, Shortcut::kBack},
    Binding{"ArrowRight", false, true, ShiftRule::kUp, Shortcut::kForward},
    Binding{"BrowserBack", false, false, ShiftRule::kUp, Shortcut::kBack},
    Binding{"BrowserForward", false, false, ShiftRule::kUp, Shortcut::kForward},
    Binding{"f", true, false, ShiftRule::kUp, Shortcut::kFind},
    Binding{"F3", false, false, ShiftRule::kUp, Shortcut::kFindNext},
    Binding{"F3", false, false, ShiftRule::kDown, Shortcut::kFindPrevious},
    Binding{"g", true, false, ShiftRule::kUp, Shortcut::kFindNext},
    Binding{"g", true, false, ShiftRule::kDown, Shortcut::kFindPrevious},
    Binding{"p", true, false, ShiftRule::kUp, Shortcut::kPrint},
    Binding{"q", true, false, ShiftRule::kUp, Shortcut::kQuit},
};

bool shift_fits(ShiftRule rule, bool shift) {
  switch (rule) {
    case ShiftRule::kUp:
      return !shift;
    case ShiftRule::kDown:
      return shift;
    case ShiftRule::kAny:
      return true;
  }
  return false;
}

}  // namespace

std::optional<Shortcut> shortcut_for(const KeyPress& press) {
  for (const Binding& binding : kBindings) {
    if (binding.key == press.key && binding.ctrl == press.ctrl &&
        binding.alt == press.alt && shift_fits(binding.shift, press.shift))
      return binding.does;
  }
  return std::nullopt;
}

}  // namespace nuve::shell
