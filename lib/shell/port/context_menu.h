#ifndef NUVE_SHELL_PORT_CONTEXT_MENU_H_
#define NUVE_SHELL_PORT_CONTEXT_MENU_H_

#include <cstddef>
#include <string>
#include <vector>

// Which items of the engine's context menu a webview shows, and which of
// the shell's own it adds. A one-site app opens no window or tab of its
// own, and saves nothing without the download rules; the desktop's browser
// is where a link or a page goes to be opened.

namespace nuve::shell {

// The engine's menu items the shell tells apart; every other item is
// kOther and is dropped.
enum class MenuAction {
  kOther,
  kSeparator,
  // Kept everywhere.
  kSpellingGuess,
  kNoGuessesFound,
  kIgnoreSpelling,
  kLearnSpelling,
  kIgnoreGrammar,
  kCut,
  kCopy,
  kPaste,
  kPasteAsPlainText,
  kDelete,
  kSelectAll,
  kInputMethods,
  kUnicode,
  kInsertEmoji,
  kCopyLinkToClipboard,
  kCopyImageToClipboard,
  kCopyImageUrlToClipboard,
  kDownloadImageToDisk,  // the download rules place it; shown as "Save Image"
  kCopyMediaLinkToClipboard,
  kMediaControls,  // play, pause, mute, controls, loop, fullscreen
  kInspectElement,  // offered by the engine only in builds with the inspector
  // Kept in the in-app browser only.
  kGoBack,
  kGoForward,
  kStop,
  kReload,
  // Dropped everywhere: they open a window or tab, load a link in place
  // under a new-window label, or save without a sign.
  kOpenLink,
  kOpenLinkInNewWindow,
  kOpenImageInNewWindow,
  kOpenFrameInNewWindow,
  kOpenMediaInNewWindow,
  kDownloadLinkToDisk,
  kDownloadMediaToDisk,
};

// Where the menu was asked for.
struct MenuTarget {
  // The in-app browser: its page is one the user may want in a browser,
  // with a history to step.
  bool browser = false;
  std::string link_url;  // the link under the pointer, "" for none
  std::string page_url;  // the page's address
};

// One item of the menu shown.
struct MenuEntry {
  enum class Kind {
    kEngine,  // the engine's item at `index` of the list given
    kSeparator,
    kOpenLinkInBrowser,  // "Open Link in Browser": link_url
    kOpenPageInBrowser,  // "Open Page in Browser": page_url
  };
  Kind kind = Kind::kEngine;
  size_t index = 0;

  bool operator==(const MenuEntry&) const = default;
};

inline constexpr char kOpenLinkInBrowserLabel[] = "Open Link in Browser";
inline constexpr char kOpenPageInBrowserLabel[] = "Open Page in Browser";
inline constexpr char kSaveImageLabel[] = "Save Image";

// Whether the desktop's browser may be handed `url`: http and https only.
bool opens_in_browser(const std::string& url);

// The menu to show for the engine's items `engine` (in its order) at
// `target`: the kept items in the engine's order, "Open Link in Browser"
// first on an http(s) link, "Open Page in Browser" after the history items
// in the in-app browser on an http(s) page; separators only between
// groups, never doubled, leading or trailing. Empty: no menu. Pure.
std::vector<MenuEntry> fit_context_menu(const std::vector<MenuAction>& engine,
                                        const MenuTarget& target);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_CONTEXT_MENU_H_
