#ifndef NUVE_SHELL_CORE_SITE_NAVIGATION_H_
#define NUVE_SHELL_CORE_SITE_NAVIGATION_H_

#include "private.h"  // first: only the shell library may include core/

// Keeping a window's own webview on the service: a link the user follows
// (or a form the user sends) from the site to another site, a navigation
// another window starts and a link dropped on the page open in the
// desktop's browser instead, while the site's own script navigations and
// server redirects (sign-in through an identity provider and back) go
// ahead.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "shell/port/backend.h"
#include "url/pattern.h"
#include "url/url.h"

namespace nuve::shell {

// The addresses that are the service's own: the site's origins as the
// access policy admits them (every URL pattern it names), the local
// origin, and the hosts a user's click may lead to and stay.
class SiteScope {
 public:
  SiteScope(const AccessPolicy& policy, std::string_view local_origin,
            std::vector<std::string> sign_in_hosts);

  // A page of the site or of the local origin.
  bool is_own(const url::Url& url) const;
  // An https address on one of the sign-in hosts.
  bool is_sign_in(const url::Url& url) const;

 private:
  std::vector<url::UrlPattern> site_;
  std::optional<url::Url> local_;
  std::vector<std::string> sign_in_hosts_;
};

// How a main-frame navigation came about.
enum class NavigationCause {
  kLinkClick,    // the user followed a link: click, middle-click, Enter, the
                 // context menu's "Open Link"
  kFormSubmit,   // the user sent a form
  kRedirect,     // a server redirect of a navigation under way
  kScript,       // the page's own script (location, a link's click())
  kOtherWindow,  // a document of another origin asked: another window's
                 // script (a popup's opener.location), or who asked is not
                 // known
  kDroppedLink,  // a link dropped on the page
  kHistory,      // back, forward, reload
  kShell,        // the shell's own load
};

// Reads the engine's facts. The page's own script and another window's are
// told apart by the document that asked, which the engine's Referer names:
// the page's own origin, or one of the service's, is the page's own doing.
// A document that sends no referrer is not known, and counts as another
// window. Pure.
NavigationCause navigation_cause(const NavigationRequest& request,
                                 const SiteScope& scope);

// What becomes of a main-frame navigation of a window's own webview to
// `url` for `cause`, from the document at `from` ("" for none). Pure.
//
// - The engine's and the page's own navigations go ahead wherever they
//   lead: server redirects, script, history, the shell's loads.
// - So does every navigation to the site or the local origin.
// - A link the user follows or a form the user sends from a page of the
//   site (or the local origin) to anywhere else opens in the desktop's
//   browser (http(s); other schemes are dropped), but for https
//   addresses on a sign-in host. From a page of another site (an
//   identity provider's sign-in form) the user's clicks go ahead: Back
//   returns from there.
// - A navigation another window started, and a dropped link, to anywhere
//   but the site: to the desktop's browser, or dropped.
NavigationVerdict keep_on_site(NavigationCause cause, std::string_view url,
                               std::string_view from, const SiteScope& scope);

// Both of the above.
NavigationVerdict keep_on_site(const NavigationRequest& request,
                               const SiteScope& scope);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_CORE_SITE_NAVIGATION_H_
