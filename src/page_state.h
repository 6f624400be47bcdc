#ifndef NUVE_DESKTOP_PAGE_STATE_H_
#define NUVE_DESKTOP_PAGE_STATE_H_

#include "shell/app.h"

namespace nuve {

// The event that tells the main page what the in-app browser shows, for
// its toolbar.
inline constexpr char kPageEvent[] = "nuve-page";

// The in-app browser's page-state hook (UI thread, throttled by the shell):
// while the in-app browser is open, sends "nuve-page" to `main` with {url,
// title, loading, canGoBack, canGoForward, secure}, and the state stands:
// a main page that starts listening later (a reload, the site's own
// navigation) hears the last one at once. While it is closed, nothing.
void report_page_state(const shell::AppHandle& app,
                       const shell::PageState& state);

// browser_close: a page loaded while the in-app browser is closed hears
// nothing of it.
void forget_page_state(const shell::AppHandle& app);

}  // namespace nuve

#endif  // NUVE_DESKTOP_PAGE_STATE_H_
