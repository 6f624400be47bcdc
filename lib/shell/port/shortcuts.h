#ifndef NUVE_SHELL_PORT_SHORTCUTS_H_
#define NUVE_SHELL_PORT_SHORTCUTS_H_

#include <optional>
#include <string>

// The window's own keys: which key press the shell answers and with what.
// A backend asks only about keys the page left alone (the page comes
// first), translates the toolkit's key into a KeyPress and carries out the
// answer on the webview that has the focus.

namespace nuve::shell {

// A key as the DOM's KeyboardEvent.key names it: the character typed ("r",
// "+", "0"; letters lower case) or the key's name ("F5", "ArrowLeft",
// "BrowserBack", "Escape"), with the modifiers held.
struct KeyPress {
  std::string key;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

enum class Shortcut {
  kReload,
  kReloadBypassCache,
  kZoomIn,
  kZoomOut,
  kZoomReset,
  kBack,
  kForward,
  kFind,
  kFindNext,
  kFindPrevious,
  kPrint,
  kQuit,
};

// What `press` asks of the shell, or nullopt for a key the shell leaves to
// the engine.
std::optional<Shortcut> shortcut_for(const KeyPress& press);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_SHORTCUTS_H_
