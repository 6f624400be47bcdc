#ifndef NUVE_SHELL_PORT_CRASH_RECOVERY_H_
#define NUVE_SHELL_PORT_CRASH_RECOVERY_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "shell/port/backend.h"
#include "shell/port/error_page.h"

// What a webview does when the process that ran its page dies. A webview
// that reloads by itself (the site's own) would reload a page that crashes
// at once for ever: a few reloads in a short while, then it shows our
// error page like any other webview.

namespace nuve::shell {

// How the page's process ended.
enum class ProcessEnd {
  kCrashed,
  kOutOfMemory,  // the engine ended it for going over its memory limit
};

class CrashRecovery {
 public:
  static constexpr size_t kMaxReloads = 3;
  static constexpr int64_t kWindowUs = 30'000'000;

  // Whether a webview with `after` reloads after a crash at `now_us` (a
  // monotonic clock); a reload it makes is counted. False: it shows the
  // page of crash_failure instead.
  bool reload(AfterCrash after, int64_t now_us);

 private:
  std::deque<int64_t> reloads_;  // when, oldest first, within kWindowUs
};

// The error page's description of a page at `url` whose process ended so.
FailedLoad crash_failure(ProcessEnd end, std::string url);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_CRASH_RECOVERY_H_
