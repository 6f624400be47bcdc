/*
 * Decides whether a navigation stays in the webview, goes to the desktop's browser or is refused.
 * The request is first reduced to a cause, then the cause, the target and the current page are
 * weighed against a SiteScope. The scope is filled once from the access policy and only read
 * afterwards, so the same request gets the same verdict each time.
 */
#include "core/site_navigation.h"

#include <algorithm>
#include <utility>

#include "core/access.h"

namespace nuve::shell {

SiteScope::SiteScope(const AccessPolicy& policy, std::string_view local_origin,
                     std::vector<std::string> sign_in_hosts)
    : sign_in_hosts_(std::move(sign_in_hosts)) {
  // Every admission of every command names the same few origins: each
  // pattern once.
  std::vector<std::string_view> seen;
  for (const auto& [command, admissions] : policy.allowed) {
    for (const Admission& admission : admissions) {
      const OriginRule& origin = admission.origin;
      if (origin.kind != OriginRule::Kind::kPattern || !origin.pattern ||
          std::find(seen.begin(), seen.end(), origin.source) != seen.end()) {
        continue;
      }
      seen.push_back(origin.source);
      site_.push_back(*origin.pattern);
    }
  }
  // The slash turns the bare origin into the URL of its root. If that does not parse, `local_`
  // stays empty and is_own goes by the patterns alone.
  if (auto local = url::parse(std::string(local_origin) + "/"))
    local_ = std::move(local).value();
}

bool SiteScope::is_own(const url::Url& url) const {
  if (local_ && is_local_url(url, *local_)) return true;
  return std::any_of(site_.begin(), site_.end(),
                     [&](const url::UrlPattern& p) { return p.test(url); });
}

bool SiteScope::is_sign_in(const url::Url& url) const {
  // The host must equal a listed one: a subdomain of it does not match.
  return url.scheme() == "https" &&
         std::find(sign_in_hosts_.begin(), sign_in_hosts_.end(),
                   url.hostname()) != sign_in_hosts_.end();
}

NavigationCause navigation_cause(const NavigationRequest& request,
                                 const SiteScope& scope) {
  using Kind = NavigationRequest::Kind;
  // The order decides when several facts hold: a redirect that follows a clicked link counts as
  // kRedirect and is allowed, not judged as a click.
  if (request.shell_load) return NavigationCause::kShell;
  if (request.redirect) return NavigationCause::kRedirect;
  if (request.kind == Kind::kBackForward || request.kind == Kind::kReload)
    return NavigationCause::kHistory;
  if (request.dropped) return NavigationCause::kDroppedLink;
  // The context menu's "Open Link" carries no gesture, but the button that
  // opened the menu; a script's link.click() carries neither.
  if (request.kind == Kind::kLink &&
      (request.user_gesture || request.mouse_button != 0)) {
    return NavigationCause::kLinkClick;
  }
  if (request.kind == Kind::kForm && request.user_gesture)
    return NavigationCause::kFormSubmit;
  // Links and forms without a user's action end up here too. An empty or unreadable referrer does
  // not parse and falls through to kOtherWindow.
  const url::ParseResult asker = url::parse(request.referrer);
  const url::ParseResult from = url::parse(request.from);
  if (asker && (scope.is_own(asker.value()) ||
                (from && url::same_origin(asker.value(), from.value())))) {
    return NavigationCause::kScript;
  }
  return NavigationCause::kOtherWindow;
}

NavigationVerdict keep_on_site(NavigationCause cause, std::string_view url,
                               std::string_view from, const SiteScope& scope) {
  // These causes are allowed before the target is even parsed.
  switch (cause) {
    case NavigationCause::kRedirect:
    case NavigationCause::kScript:
    case NavigationCause::kHistory:
    case NavigationCause::kShell:
      return NavigationVerdict::kAllow;
    case NavigationCause::kLinkClick:
    case NavigationCause::kFormSubmit:
    case NavigationCause::kOtherWindow:
    case NavigationCause::kDroppedLink:
      break;
  }
  const url::ParseResult target = url::parse(url);
  if (target && scope.is_own(target.value())) return NavigationVerdict::kAllow;
  if (cause == NavigationCause::kLinkClick ||
      cause == NavigationCause::kFormSubmit) {
    // From a page of another site (a provider's sign-in form) the user's
    // own clicks go ahead: Back returns from there.
    const url::ParseResult page = url::parse(from);
    // A `from` that does not parse, as with no document yet, counts as a page of another site, so
    // the click goes ahead.
    if (!page || !scope.is_own(page.value())) return NavigationVerdict::kAllow;
    if (target && scope.is_sign_in(target.value()))
      return NavigationVerdict::kAllow;
  }
  // From a page of the site, a link to an unrelated https host opens externally, while a mailto
  // link or an unparsable target is refused.
  return target && target->is_http_or_https()
             ? NavigationVerdict::kOpenExternal
             : NavigationVerdict::kRefuse;
}

NavigationVerdict keep_on_site(const NavigationRequest& request,
                               const SiteScope& scope) {
  return keep_on_site(navigation_cause(request, scope), request.url,
                      request.from, scope);
}

}  // namespace nuve::shell
