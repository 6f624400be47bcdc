/*
 * Decides whether a page call may run by testing the caller's origin and labels against the
 * resolved policy. admits() checks deny entries and then allow entries, both through the same
 * matches() test. whole_site_origins() involves no caller: it reads the allow entries themselves
 * and keeps those broad enough to express as a bare origin.
 */
#include "core/access.h"

#include <algorithm>
#include <optional>

#include "url/glob.h"

namespace nuve::shell {
namespace {

bool origin_matches(const OriginRule& rule, const Caller& caller) {
  if (rule.kind == OriginRule::Kind::kLocal) return caller.local;
  // A local document never satisfies a pattern rule, even if its URL would fit the pattern. A
  // missing document or pattern counts as no match.
  return !caller.local && caller.document != nullptr && rule.pattern &&
         rule.pattern->test(*caller.document);
}

bool any_glob_matches(const std::vector<std::string>& globs,
                      std::string_view label) {
  for (const std::string& glob : globs) {
    if (url::glob_match(glob, label)) return true;
  }
  return false;
}

// The origin must match, but either label is enough. An admission with both glob lists empty
// matches nobody.
bool matches(const Admission& admission, const Caller& caller) {
  return origin_matches(admission.origin, caller) &&
         (any_glob_matches(admission.webviews, caller.webview_label) ||
          any_glob_matches(admission.windows, caller.window_label));
}

bool any_matches(const std::vector<Admission>& admissions,
                 const Caller& caller) {
  for (const Admission& admission : admissions) {
    if (matches(admission, caller)) return true;
  }
  return false;
}

// `text` is a pattern component without wildcards or groups: it matches
// itself only.
bool is_fixed(std::string_view text) {
  return !text.empty() &&
         text.find_first_of("*:(){}\\?+") == std::string_view::npos;
}

// The origin `rule` admits whole, if it does.
std::optional<std::string> whole_origin(const OriginRule& rule) {
  if (rule.kind != OriginRule::Kind::kPattern || !rule.pattern)
    return std::nullopt;
  using url::Component;
  const url::UrlPattern& pattern = *rule.pattern;
  const std::string_view host = pattern.component(Component::kHostname);
  const bool whole =
      pattern.component(Component::kProtocol) == "https" && is_fixed(host) &&
      pattern.component(Component::kPort).empty() &&
      pattern.component(Component::kUsername) == "*" &&
      pattern.component(Component::kPassword) == "*" &&
      (pattern.component(Component::kPathname) == "*" ||
       pattern.component(Component::kPathname) == "/*") &&
      pattern.component(Component::kSearch) == "*" &&
      pattern.component(Component::kHash) == "*";
  if (!whole) return std::nullopt;
  return "https://" + std::string(host);
}

bool covers_every_window(const Admission& admission) {
  // Only the literal glob * counts, not main*. The window list alone settles it, because matches()
  // accepts a window match whatever the webview label is.
  return std::find(admission.windows.begin(), admission.windows.end(), "*") !=
         admission.windows.end();
}

}  // namespace

std::vector<std::string> whole_site_origins(const AccessPolicy& policy,
                                            std::string_view command) {
  std::vector<std::string> origins;
  // A deny entry limited to some callers still empties the result, because a bare origin can't
  // carry the exception.
  if (policy.denied.contains(command)) return origins;
  auto allowed = policy.allowed.find(command);
  if (allowed == policy.allowed.end()) return origins;
  for (const Admission& admission : allowed->second) {
    if (!covers_every_window(admission)) continue;
    std::optional<std::string> origin = whole_origin(admission.origin);
    if (origin && std::find(origins.begin(), origins.end(), *origin) ==
                      origins.end())
      origins.push_back(std::move(*origin));
  }
  return origins;
}

bool is_local_url(const url::Url& url, const url::Url& local) {
  return url.scheme() == local.scheme() && url.host() == local.host();
}

bool admits(const AccessPolicy& policy, std::string_view command,
            const Caller& caller) {
  // Deny goes first, so a caller matched by both lists is refused.
  if (auto denied = policy.denied.find(command);
      denied != policy.denied.end() && any_matches(denied->second, caller)) {
    return false;
  }
  auto allowed = policy.allowed.find(command);
  return allowed != policy.allowed.end() &&
         any_matches(allowed->second, caller);
}

std::string refusal_text(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not allowed by ACL";
  return text;
}

}  // namespace nuve::shell
