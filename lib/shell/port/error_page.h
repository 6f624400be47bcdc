#ifndef NUVE_SHELL_PORT_ERROR_PAGE_H_
#define NUVE_SHELL_PORT_ERROR_PAGE_H_

#include <string>
#include <string_view>

// The page a webview shows in place of a main-frame load that failed:
// what went wrong in plain words, the address, and a "Try again" link to
// it, in the look of the built-in start page. It runs no script (its own
// content-security policy forbids any) and loads nothing.

namespace nuve::shell {

enum class LoadFailure {
  kOffline,          // the computer has no network
  kNameNotResolved,  // the host name could not be looked up
  kRefused,          // the server (or the proxy for it) refused
  kTimedOut,
  kInsecure,  // the certificate could not be trusted; never bypassed
  kOther,  // any other failure of the load, mostly of the connection
  // The page was shown, then its web process died: it crashed, or the
  // engine ended it for using more memory than it may.
  kCrashed,
  kOutOfMemory,
};

struct FailedLoad {
  LoadFailure kind = LoadFailure::kOther;
  std::string url;     // the address that failed, as the engine gave it
  std::string detail;  // further words (the engine's message, the reason a
                       // certificate was refused); may be empty
};

// `text` for HTML element content and quoted attribute values: & < > " '
// escaped, bytes that are not UTF-8 replaced by U+FFFD.
std::string escape_html(std::string_view text);

// The page's heading for `failed`, e.g. "nuve.example refused to connect".
std::string error_heading(const FailedLoad& failed);

// The text of the page's one button, which loads the address again:
// "Reload" for a page that was shown and died, "Try again" for a load that
// failed.
std::string_view retry_label(LoadFailure kind);

// The whole page. `product` names the application in its text.
std::string error_page_html(const FailedLoad& failed, std::string_view product);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_ERROR_PAGE_H_
