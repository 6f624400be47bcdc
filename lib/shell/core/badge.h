#ifndef NUVE_SHELL_CORE_BADGE_H_
#define NUVE_SHELL_CORE_BADGE_H_

#include "private.h"  // first: only the shell library may include core/

// The application badge pages set through the Badging API
// (navigator.setAppBadge / clearAppBadge, lib/shell/js/badge.js): the
// operation "shell.app.set_badge", its argument check, and the thinning of
// floods before the desktop hears of them.

#include <chrono>
#include <memory>

#include "core/coalescer.h"
#include "shell/app.h"
#include "shell/port/backend.h"

namespace nuve::shell {

inline constexpr char kSetBadgeCommand[] = "shell.app.set_badge";
// The desktop hears at most one badge a quarter second: a page counting up
// ten thousand unread messages at once costs a handful of bus signals, and
// the last count always arrives.
inline constexpr std::chrono::milliseconds kBadgeInterval{250};
// The Badging API's counts are unsigned long longs with [EnforceRange]:
// whole numbers that a JavaScript number holds exactly.
inline constexpr uint64_t kMaxBadgeCount = 9007199254740991;  // 2^53 - 1

// The badge `args` of "shell.app.set_badge" ask for: {"count": n} a count
// (0 clears), {} or {"count": null} a mark without a number. Anything else
// is the argument error, naming the command.
Result<AppBadge> read_badge(const nlohmann::json& args);

class Badges {
 public:
  explicit Badges(Backend& backend);

  // Answers `call` when it is "shell.app.set_badge"; false leaves it to the
  // next handler. UI thread.
  bool handle(Call& call);

 private:
  std::shared_ptr<Coalescer<AppBadge>> coalescer_;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_CORE_BADGE_H_
