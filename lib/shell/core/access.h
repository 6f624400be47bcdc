#ifndef NUVE_SHELL_CORE_ACCESS_H_
#define NUVE_SHELL_CORE_ACCESS_H_

#include "private.h"  // first: only the shell library may include core/

#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "url/url.h"

namespace nuve::shell {

// Who made a page call, as the access check sees it.
struct Caller {
  std::string_view webview_label;
  std::string_view window_label;
  bool local = false;            // the document is served at the local origin
  const url::Url* document = nullptr;  // the calling document's URL
};

// True when `url` is at the local origin `local` (same scheme and host; the
// local scheme's origins are opaque, so the URL origin rule can't say).
bool is_local_url(const url::Url& url, const url::Url& local);

// The admission rule: no deny entry names the command, and one of its
// admissions matches the caller's origin and its webview or window label.
bool admits(const AccessPolicy& policy, std::string_view command,
            const Caller& caller);

// The https origins ("https://host", default port) every page of which the
// policy admits for `command` in every window and webview, and no deny entry
// names. What the engine grants by origin alone (notifications) follows
// from these, so a pattern narrower than a whole origin (one path, one
// window, a wildcard host or port) adds none.
std::vector<std::string> whole_site_origins(const AccessPolicy& policy,
                                            std::string_view command);

// The text a refused call is rejected with.
std::string refusal_text(std::string_view command);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_CORE_ACCESS_H_
