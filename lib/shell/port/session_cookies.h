#ifndef NUVE_SHELL_PORT_SESSION_COOKIES_H_
#define NUVE_SHELL_PORT_SESSION_COOKIES_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Session cookies (no expiry) live only in the engine's network process and
// die with it. The shell holds a copy in memory and gives the network
// process that replaces a dead one the cookies it lacks. This is the part of
// that decision that needs no engine.

namespace nuve::shell {

// What makes two cookies one: a cookie set again with the same name, domain
// and path replaces the old one.
struct CookieKey {
  std::string name;
  std::string domain;
  std::string path;

  friend bool operator==(const CookieKey&, const CookieKey&) = default;
  friend auto operator<=>(const CookieKey&, const CookieKey&) = default;
};

// The positions in `held` (the copy taken while the old process lived) of
// the cookies to give the new process: those it has no cookie of the same
// key for. A cookie it already has, set since or loaded from disk, is
// newer than our copy and is never overwritten. A key held twice is given
// once, the first.
std::vector<size_t> cookies_to_give_back(const std::vector<CookieKey>& held,
                                         const std::vector<CookieKey>& present);

// How often the shell restores cookies into a network process it had to
// start itself. A process that dies at every start would otherwise be
// started again for ever by the very restore that follows its death.
class RestoreLimit {
 public:
  static constexpr size_t kMaxRestores = 3;
  static constexpr int64_t kWindowUs = 60'000'000;

  // Whether a restore may start at `now_us` (a monotonic clock); one that
  // may is counted.
  bool allow(int64_t now_us);

 private:
  std::deque<int64_t> restores_;  // when, oldest first, within kWindowUs
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_SESSION_COOKIES_H_
