/*
 * Rewrites the context menus a webview is about to show. The "context-menu" handler copies the
 * engine's items into two parallel lists, the items themselves and the toolkit-neutral action of
 * each, and hands the actions to fit_context_menu(). The plan that comes back names engine items
 * by their index in those lists, so the handler can empty the engine's menu and refill the same
 * object from the plan. The entries that open a link or page in the browser are built here, and
 * each carries its own copy of the URL.
 */
#include "shell/gtk/context_menu.h"

#include <string>
#include <vector>

#include "shell/gtk/gtk_backend.h"
#include "shell/port/context_menu.h"

namespace nuve::shell::gtk {

namespace {

using ItemPtr = GObjectPtr<WebKitContextMenuItem>;

// Separators are tested first because they carry no stock action; without the test they would fall
// through to kOther and the fitting could not tell them apart.
MenuAction action_of(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return MenuAction::kSeparator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      return MenuAction::kSpellingGuess;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      return MenuAction::kNoGuessesFound;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      return MenuAction::kIgnoreSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      return MenuAction::kLearnSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return MenuAction::kIgnoreGrammar;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return MenuAction::kCut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return MenuAction::kCopy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return MenuAction::kPaste;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return MenuAction::kPasteAsPlainText;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return MenuAction::kDelete;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return MenuAction::kSelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      return MenuAction::kInputMethods;
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return MenuAction::kUnicode;
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return MenuAction::kInsertEmoji;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return MenuAction::kCopyLinkToClipboard;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      return MenuAction::kCopyImageToClipboard;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
      return MenuAction::kCopyImageUrlToClipboard;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      return MenuAction::kDownloadImageToDisk;
    // Several engine actions may share one MenuAction, as video and audio do here. Nothing is lost
    // by it: the fitted menu reuses the engine's own item by index, not by action.
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
      return MenuAction::kCopyMediaLinkToClipboard;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE:
      return MenuAction::kMediaControls;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return MenuAction::kInspectElement;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return MenuAction::kGoBack;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return MenuAction::kGoForward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return MenuAction::kStop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return MenuAction::kReload;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK: return MenuAction::kOpenLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      return MenuAction::kOpenLinkInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      return MenuAction::kOpenImageInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      return MenuAction::kOpenFrameInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return MenuAction::kOpenMediaInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      return MenuAction::kDownloadLinkToDisk;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return MenuAction::kDownloadMediaToDisk;
    // Catches items without a stock action as well as stock actions not named above.
    default:
      return MenuAction::kOther;
  }
}

// What "Open ... in Browser" hands to the desktop's browser.
struct OpenTarget {
  // Borrowed: the target does not keep the backend alive, so the backend must outlast every menu
  // entry made with it.
  GtkBackend* backend;
  std::string url;
};

// `data` belongs to the signal connection, so it is only read here. The status of the open is
// dropped, since a menu entry has nobody to give it to.
void on_open_in_browser(GSimpleAction*, GVariant*, void* data) noexcept {
  auto* target = static_cast<OpenTarget*>(data);
  (void)target->backend->open_external(target->url);
}

// Wraps a one-off action in a menu item. `name` is the action's name, `label` the text the user
// sees.
ItemPtr open_in_browser_item(GtkBackend* backend, const char* name,
                             const char* label, std::string url) {
  auto action = GObjectPtr<GSimpleAction>::take(g_simple_action_new(name, nullptr));
  // The closure owns the OpenTarget and deletes it when the action goes, so it is freed whether or
  // not the user ever picks the entry.
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(&on_open_in_browser),
      new OpenTarget{backend, std::move(url)},
      [](void* data, GClosure*) { delete static_cast<OpenTarget*>(data); },
      GConnectFlags{});
  // The item keeps its own reference to the action, so the local one may end with this function.
  return ItemPtr::take_floating(webkit_context_menu_item_new_from_gaction(
      G_ACTION(action.get()), label, nullptr));
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  // Strong references, because emptying the menu below drops the menu's own and would otherwise
  // destroy items that are still to be put back.
  std::vector<ItemPtr> items;
  std::vector<MenuAction> actions;
  // Both lists grow together, so items[i] and actions[i] describe the same entry; entry.index
  // relies on that.
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    items.push_back(ItemPtr::share(item));
    actions.push_back(action_of(item));
  }
  MenuTarget target;
  target.browser = record->hooks.browser_menu;
  if (webkit_hit_test_result_context_is_link(hit)) {
    const char* link = webkit_hit_test_result_get_link_uri(hit);
    target.link_url = link ? link : "";
  }
  // Falls back to the committed address while no page address is recorded.
  target.page_url =
      record->page_url.empty() ? record->committed_url : record->page_url;
  // The plan is made while the engine's menu is still whole; it is emptied only afterwards.
  const std::vector<MenuEntry> fitted = fit_context_menu(actions, target);
  webkit_context_menu_remove_all(menu);
  for (const MenuEntry& entry : fitted) {
    ItemPtr item;
    switch (entry.kind) {
      case MenuEntry::Kind::kEngine:
        // Saving an image gets a new item with the shell's label but the same stock action, so the
        // engine still does the work. With actions {kCopy, kSeparator, kDownloadImageToDisk},
        // index 2 yields the relabelled item and index 0 the engine's own Copy item.
        item = actions[entry.index] == MenuAction::kDownloadImageToDisk
                   ? ItemPtr::take_floating(
                         webkit_context_menu_item_new_from_stock_action_with_label(
                             WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
                             kSaveImageLabel))
                   : items[entry.index];
        break;
      case MenuEntry::Kind::kSeparator:
        item = ItemPtr::take_floating(webkit_context_menu_item_new_separator());
        break;
      case MenuEntry::Kind::kOpenLinkInBrowser:
        item = open_in_browser_item(record->backend, "open-link-in-browser",
                                    kOpenLinkInBrowserLabel, target.link_url);
        break;
      case MenuEntry::Kind::kOpenPageInBrowser:
        item = open_in_browser_item(record->backend, "open-page-in-browser",
                                    kOpenPageInBrowserLabel, target.page_url);
        break;
    }
    webkit_context_menu_append(menu, item.get());
  }
  return fitted.empty() ? TRUE : FALSE;  // TRUE: no menu at all
}

}  // namespace

// The handler keeps the record's address, so the record must stay where it is for as long as its
// view can emit the signal. Call this once per record: a second handler would fit the already
// fitted menu again.
void fit_context_menus(WebviewRecord& record) {
  g_signal_connect(record.view.get(), "context-menu",
                   G_CALLBACK(&on_context_menu), &record);
}

}  // namespace nuve::shell::gtk
