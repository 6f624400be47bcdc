#include "core/access.h"

#include "url/glob.h"

namespace nuve::shell {
namespace {

bool origin_matches(const OriginRule& rule, const Caller& caller) {
  if (rule.kind == OriginRule::Kind::kLocal) return caller.local;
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

}  // namespace

bool is_local_url(const url::Url& url, const url::Url& local) {
  return url.scheme() == local.scheme() && url.host() == local.host();
}

bool admits(const AccessPolicy& policy, std::string_view command,
            const Caller& caller) {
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
