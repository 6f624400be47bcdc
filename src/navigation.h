#ifndef NUVE_DESKTOP_NAVIGATION_H_
#define NUVE_DESKTOP_NAVIGATION_H_

#include "shell/app.h"
#include "url/url.h"

namespace nuve {

// The in-app browser's navigation hook (UI thread): tells the main page
// where the in-app browser is going, as "nuve-nav" with the address as a
// JSON string, and lets every navigation go ahead.
bool report_navigation(const shell::AppHandle& app, const url::Url& target);

// The in-app browser's answer to a page's request for a new window: the
// address loads in the in-app browser itself, where "nuve-nav" reports it.
shell::NewWindowAction keep_new_window_in_browser(const url::Url& target);

}  // namespace nuve

#endif  // NUVE_DESKTOP_NAVIGATION_H_
