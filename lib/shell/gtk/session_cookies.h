#ifndef NUVE_SHELL_GTK_SESSION_COOKIES_H_
#define NUVE_SHELL_GTK_SESSION_COOKIES_H_

#include <webkit2/webkit2.h>

#include <memory>

namespace nuve::shell::gtk {

// Keeps the session cookies of `context` across a death of the engine's
// network process (port/session_cookies.h says what is given back).
// Holds a copy of them in memory only, read again after cookies change;
// watches the network process and, when it has gone, gives the one that
// replaces it the session cookies it lacks. UI thread only.
class SessionCookies {
 public:
  explicit SessionCookies(WebKitWebContext* context);
  ~SessionCookies();
  SessionCookies(const SessionCookies&) = delete;
  SessionCookies& operator=(const SessionCookies&) = delete;

  struct Keeper;

 private:
  std::shared_ptr<Keeper> keeper_;
};

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_SESSION_COOKIES_H_
