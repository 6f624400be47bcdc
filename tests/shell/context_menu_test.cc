/*
 * Checks how an engine's context menu is cut down to the entries an app for one site shows. Each
 * case gives fit_context_menu a list of engine actions and the place that was clicked, and
 * compares the whole result, in order. Kept engine items are named by their index in the input
 * list, while separators and the two open-in-browser items are entries of the shell's own. The
 * shared menus at the top are therefore tied to the expected indices: moving an action in one of
 * them shifts the numbers in the cases that use it.
 */
#include "shell/port/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuve::shell {
namespace {

using A = MenuAction;
using K = MenuEntry::Kind;

// An expected entry that stands for the engine's own item, given by its position in the engine's
// list, with separators counted too.
MenuEntry engine(size_t index) { return {K::kEngine, index}; }
// Separators in a result carry no engine index, so a case does not say which of the engine's
// separators one came from.
constexpr MenuEntry kSep{K::kSeparator};
constexpr MenuEntry kLinkOut{K::kOpenLinkInBrowser};
constexpr MenuEntry kPageOut{K::kOpenPageInBrowser};

// The engine's menus as WebKitGTK 2.50 builds them.
const std::vector<A> kLinkMenu = {A::kOpenLink, A::kOpenLinkInNewWindow,
                                  A::kDownloadLinkToDisk,
                                  A::kCopyLinkToClipboard};
const std::vector<A> kPageMenu = {A::kGoBack, A::kGoForward, A::kStop,
                                  A::kReload};
// The separator takes index 4, so the new-window item for the image is 5 and the three kept image
// items are 6, 7 and 8.
const std::vector<A> kImageLinkMenu = {
    A::kOpenLink,         A::kOpenLinkInNewWindow,  A::kDownloadLinkToDisk,
    A::kCopyLinkToClipboard, A::kSeparator,         A::kOpenImageInNewWindow,
    A::kDownloadImageToDisk, A::kCopyImageToClipboard,
    A::kCopyImageUrlToClipboard};
// Emoji is index 13 and kept; kOther, at 14, stands for an action the shell does not know and is
// dropped. With nothing after it to divide, no separator may follow the emoji item.
const std::vector<A> kEditableMenu = {
    A::kSpellingGuess, A::kSpellingGuess, A::kSeparator, A::kIgnoreSpelling,
    A::kLearnSpelling, A::kSeparator,     A::kCut,        A::kCopy,
    A::kPaste,         A::kDelete,        A::kSeparator,  A::kSelectAll,
    A::kSeparator,     A::kInsertEmoji,   A::kOther};

struct MenuCase {
  std::vector<A> engine;
  MenuTarget target;
  std::vector<MenuEntry> expected;
  const char* why;
};

TEST(FitContextMenu, KeepsWhatFitsAOneSiteApp) {
  // The fields are whether the click was in the in-app browser, the address of the link if there
  // was one, and the address of the page.
  const MenuTarget main_page{false, "", "https://nuve.test/"};
  const MenuTarget browser_page{true, "", "https://evil.test/page"};
  const MenuTarget main_link{false, "https://evil.test/x", "https://nuve.test/"};
  // The page here is a web address the browser could open, so the missing kPageOut in its case
  // shows that a link under the pointer takes the place of the page item.
  const MenuTarget browser_link{true, "http://other.test/", "https://evil.test/"};
  const MenuCase cases[] = {
      {kLinkMenu, main_link, {kLinkOut, kSep, engine(3)},
       "a link: open in the browser and copy, nothing that opens here"},
      {kLinkMenu, browser_link, {kLinkOut, kSep, engine(3)},
       "the same in the in-app browser, no page item on a link"},
      {kLinkMenu, {false, "mailto:a@b.test", "https://nuve.test/"},
       {engine(3)}, "a link the browser is not given: copy only"},
      {kLinkMenu, {false, "javascript:alert(1)", "https://nuve.test/"},
       {engine(3)}, "no script address goes to the browser"},
      {kLinkMenu, {false, "HTTPS://EVIL.TEST/", ""}, {kLinkOut, kSep, engine(3)},
       "the scheme in any case"},
      {kPageMenu, main_page, {}, "the bare page of the site: no menu at all"},
      {kPageMenu, browser_page,
       {engine(0), engine(1), engine(2), engine(3), kPageOut},
       "the in-app browser's page: its history, then the page out"},
      {{}, browser_page, {kPageOut}, "no engine items: the page item alone"},
      {kPageMenu, {true, "", "about:blank"},
       {engine(0), engine(1), engine(2), engine(3)},
       "a page the browser cannot open is not offered"},
      {kImageLinkMenu, main_link,
       {kLinkOut, kSep, engine(3), kSep, engine(6), engine(7), engine(8)},
       "an image in a link: no new windows, no link download; save kept"},
      {{A::kOpenImageInNewWindow, A::kDownloadImageToDisk,
        A::kCopyImageToClipboard, A::kCopyImageUrlToClipboard},
       main_page, {engine(1), engine(2), engine(3)}, "an image"},
      {kEditableMenu, main_page,
       {engine(0), engine(1), kSep, engine(3), engine(4), kSep, engine(6),
        engine(7), engine(8), engine(9), kSep, engine(11), kSep, engine(13)},
       "an editable field: spelling, editing and emoji; the unknown dropped"},
      {{A::kCopy, A::kSeparator, A::kSeparator, A::kOpenFrameInNewWindow,
        A::kSeparator, A::kInspectElement},
       main_page, {engine(0), kSep, engine(5)},
       "a selection in a frame: separators never doubled"},
      {{A::kSeparator, A::kOpenMediaInNewWindow, A::kDownloadMediaToDisk,
        A::kMediaControls, A::kCopyMediaLinkToClipboard, A::kSeparator},
       main_page, {engine(3), engine(4)},
       "media: controls and copy kept, no window or download; edges trimmed"},
      {{A::kCopy, A::kSeparator, A::kGoBack, A::kReload, A::kSeparator,
        A::kSelectAll},
       browser_page,
       {engine(0), kSep, engine(2), engine(3), kPageOut, kSep, engine(5)},
       "the page item right after the history group"},
      {{A::kCopy, A::kSeparator, A::kGoBack, A::kReload}, main_page,
       {engine(0)}, "history never in the main webview"},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.why);
    // The comparison covers length, order, kind and index, so an extra separator fails a case just
    // as a wrong item does.
    EXPECT_EQ(fit_context_menu(c.engine, c.target), c.expected);
  }
}

}  // namespace
}  // namespace nuve::shell
