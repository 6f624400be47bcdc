#ifndef NUVE_SHELL_PORT_RETRY_H_
#define NUVE_SHELL_PORT_RETRY_H_

#include <cstdint>

// How often a failed load may be tried again on its own when the network
// comes back. A network that comes and goes would otherwise reload the page
// at every change: each automatic retry of the same failure waits twice as
// long as the one before, from a few seconds up to a few minutes, until a
// page loads.

namespace nuve::shell {

// How long the network must stay up before failed loads are retried.
inline constexpr int64_t kNetworkSettleUs = 2'000'000;

class RetryBackoff {
 public:
  static constexpr int64_t kFirstGapUs = 5'000'000;
  static constexpr int64_t kLongestGapUs = 300'000'000;

  // Whether an automatic retry may start at `now_us` (a monotonic clock);
  // when it may, the retry is counted and the next one waits longer.
  bool take(int64_t now_us);
  // A page loaded: the next failure starts over.
  void reset() { *this = RetryBackoff(); }

 private:
  bool started_ = false;
  int64_t next_us_ = 0;
  int64_t gap_us_ = kFirstGapUs;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_RETRY_H_
