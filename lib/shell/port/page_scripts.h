#ifndef NUVE_SHELL_PORT_PAGE_SCRIPTS_H_
#define NUVE_SHELL_PORT_PAGE_SCRIPTS_H_

#include <string_view>

// The page-side scripts, embedded at build time from lib/shell/js/.

namespace nuve::shell {

// window.nuve: installed in the page's own world of every frame.
std::string_view page_api_script();

// The bridge relay: runs in the shell's private script world of the top
// frame, stamps each call with the calling document's address and posts it.
std::string_view relay_script();

// navigator.setAppBadge / clearAppBadge: installed after window.nuve, in
// documents of the site's own origins only.
std::string_view badge_script();
// Pasted images: runs in the shell's private script world of every frame,
// and hands an image on the clipboard to the element a paste went to
// (port/paste.h, gtk/paste.cc).
std::string_view paste_script();

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_PAGE_SCRIPTS_H_
