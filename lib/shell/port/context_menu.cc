/*
 * Builds the shown menu in one pass over the engine's list: an allow list decides which items
 * stay, and the shell's own entries are worked in around them. Kept items are carried as indexes
 * into the caller's list, so a result has meaning only beside the list it was made from. Appending
 * goes through one helper that refuses leading and doubled separators, and trailing ones are
 * trimmed at the end. No state outlives a call.
 */
#include "shell/port/context_menu.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace nuve::shell {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char wanted, char seen) {
                      return std::tolower(static_cast<unsigned char>(seen)) ==
                             wanted;
                    });
}

bool history_action(MenuAction action) {
  return action == MenuAction::kGoBack || action == MenuAction::kGoForward ||
         action == MenuAction::kStop || action == MenuAction::kReload;
}

bool kept(MenuAction action, bool browser) {
  switch (action) {
    case MenuAction::kSpellingGuess:
    case MenuAction::kNoGuessesFound:
    case MenuAction::kIgnoreSpelling:
    case MenuAction::kLearnSpelling:
    case MenuAction::kIgnoreGrammar:
    case MenuAction::kCut:
    case MenuAction::kCopy:
    case MenuAction::kPaste:
    case MenuAction::kPasteAsPlainText:
    case MenuAction::kDelete:
    case MenuAction::kSelectAll:
    case MenuAction::kInputMethods:
    case MenuAction::kUnicode:
    case MenuAction::kInsertEmoji:
    case MenuAction::kCopyLinkToClipboard:
    case MenuAction::kCopyImageToClipboard:
    case MenuAction::kCopyImageUrlToClipboard:
    case MenuAction::kDownloadImageToDisk:
    case MenuAction::kCopyMediaLinkToClipboard:
    case MenuAction::kMediaControls:
    case MenuAction::kInspectElement:
      return true;
    case MenuAction::kGoBack:
    case MenuAction::kGoForward:
    case MenuAction::kStop:
    case MenuAction::kReload:
      return browser;
    case MenuAction::kOther:
    case MenuAction::kSeparator:
    case MenuAction::kOpenLink:
    case MenuAction::kOpenLinkInNewWindow:
    case MenuAction::kOpenImageInNewWindow:
    case MenuAction::kOpenFrameInNewWindow:
    case MenuAction::kOpenMediaInNewWindow:
    case MenuAction::kDownloadLinkToDisk:
    case MenuAction::kDownloadMediaToDisk:
      return false;
  }
  return false;
}

// Appends `entry`; a separator only after an item, and never two.
void push(std::vector<MenuEntry>& menu, MenuEntry entry) {
  // Dropped items leave their separators behind, and this absorbs them: {kOpenLink, kSeparator,
  // kCopy} yields just the entry for kCopy, with index 2.
  if (entry.kind == MenuEntry::Kind::kSeparator &&
      (menu.empty() || menu.back().kind == MenuEntry::Kind::kSeparator))
    return;
  menu.push_back(entry);
}

}  // namespace

bool opens_in_browser(const std::string& url) {
  return starts_with_nocase(url, "https://") ||
         starts_with_nocase(url, "http://");
}

std::vector<MenuEntry> fit_context_menu(const std::vector<MenuAction>& engine,
                                        const MenuTarget& target) {
  using Kind = MenuEntry::Kind;
  std::vector<MenuEntry> menu;
  if (opens_in_browser(target.link_url)) {
    push(menu, {Kind::kOpenLinkInBrowser});
    push(menu, {Kind::kSeparator});
  }
  // Any link under the pointer suppresses the page item, even one that is not http(s) and so gets
  // no link item either.
  const bool page_item = target.browser && target.link_url.empty() &&
                         opens_in_browser(target.page_url);
  bool page_item_placed = false;
  for (size_t i = 0; i < engine.size(); ++i) {
    const MenuAction action = engine[i];
    if (action == MenuAction::kSeparator) {
      push(menu, {Kind::kSeparator});
      continue;
    }
    if (!kept(action, target.browser)) continue;
    push(menu, {Kind::kEngine, i});
    // Beside the history items: what the page's own menu is about.
    const bool last_of_history =
        history_action(action) &&
        (i + 1 == engine.size() || !history_action(engine[i + 1]));
    // The end of the history run is judged from the engine's next raw item, so {kGoBack, kReload,
    // kSeparator, kCopy} places the page item straight after kReload. The flag keeps a second run
    // from adding it again.
    if (page_item && !page_item_placed && last_of_history) {
      push(menu, {Kind::kOpenPageInBrowser});
      page_item_placed = true;
    }
  }
  // Without history items the page item forms a last group of its own; if nothing was kept, the
  // separator is refused and it is the whole menu.
  if (page_item && !page_item_placed) {
    push(menu, {Kind::kSeparator});
    push(menu, {Kind::kOpenPageInBrowser});
  }
  // A separator is left last when everything after it was dropped, or when the link item stands
  // alone.
  while (!menu.empty() && menu.back().kind == Kind::kSeparator)
    menu.pop_back();
  return menu;
}

}  // namespace nuve::shell
