#ifndef NUVE_SHELL_GTK_EARLY_REFUSAL_H_
#define NUVE_SHELL_GTK_EARLY_REFUSAL_H_

#include <webkit2/webkit2.h>

#include "shell/port/backend.h"

namespace nuve::shell::gtk {

struct WebviewRecord;

// Refuses a link or form the user follows in the main document before its
// load starts, when the window's navigation decision refuses it.
//
// The engine asks about a navigation without saying which frame it is
// for, so the main frame's navigations are otherwise decided once their
// load has started, and stopped there; but stopping a load also ends the
// current page's own requests in flight (a pending fetch fails, a
// keepalive one never settles). So the question is held while the main
// document is asked, in the shell's own world, whether the user just
// activated there a link to that address or a form, naming no other frame,
// with the keyboard not in a frame. Yes: the navigation is the main
// frame's and is ignored (and sent to the desktop's browser when so
// decided). No, no answer in time, or an error: it goes on, and is
// decided at the main frame's start if it was the main frame's after all.
//
// True when it took `decision`, which it then answers later. UI thread.
bool refuse_before_start(WebviewRecord& record, WebKitPolicyDecision* decision,
                         WebKitNavigationAction* action,
                         const NavigationRequest& request);

// Lets the main document of `record`'s pages note the user's activations
// that refuse_before_start asks about.
void watch_activations(WebviewRecord& record);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_EARLY_REFUSAL_H_
