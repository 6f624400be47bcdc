#ifndef NUVE_SHELL_PORT_NEW_WINDOW_H_
#define NUVE_SHELL_PORT_NEW_WINDOW_H_

#include <cstdint>
#include <string>

#include "shell/port/backend.h"

namespace nuve::shell {

// The shell's own answer to a page's request for a new window, for the
// webviews the program gives no answer of its own (a window's own webview
// and the popups it opens). Pure.
//
// - A link the user clicked (target=_blank) opens its http(s) address in
//   the desktop's default browser.
// - window.open and the rest, from the user's click or key press, open a
//   popup window at an http(s) address or at about:blank (which the opener
//   then points somewhere, as sign-in helpers do to keep the click's
//   permission across an await).
// - Anything else is denied: other schemes (file:, data:, javascript:, the
//   local origin's, custom ones), addresses that do not parse, and requests
//   without a user gesture (the engine blocks most of those before asking).
NewWindowAction default_new_window_action(const NewWindowRequest& request);

// A popup's client area when the page's window features name no size.
inline constexpr LogicalSize kPopupDefaultSize{800, 600};
// The smallest client area a popup gets, whatever the page asks.
inline constexpr LogicalSize kPopupMinSize{200, 200};

// The client area of a popup whose page asked for `width` × `height`
// (logical pixels; 0 or less where its features name none): that size, or
// the default, held between the minimum and `work_area` (the free part of
// the opener's monitor). A work area smaller than the minimum wins.
LogicalSize popup_size(double width, double height, LogicalSize work_area);

// The label of the n-th popup (n from 1): "popup-<n>".
std::string popup_label(uint64_t n);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_NEW_WINDOW_H_
