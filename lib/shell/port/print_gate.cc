#include "shell/port/print_gate.h"

#include <algorithm>

namespace nuve::shell {

bool PrintGate::open(PrintRequester who, int64_t now_us) {
  if (showing_) return false;
  if (who == PrintRequester::kPage) {
    if (now_us < pages_wait_until_us_) return false;
    // A page quiet for longer than the longest wait starts over.
    if (now_us - last_closed_us_ > kLongestWaitUs)
      next_wait_us_ = kFirstWaitUs;
  }
  showing_ = true;
  shown_for_ = who;
  return true;
}

void PrintGate::closed(bool printed, int64_t now_us) {
  if (!showing_) return;
  showing_ = false;
  last_closed_us_ = now_us;
  if (printed || shown_for_ == PrintRequester::kUser) {
    // The user wanted this dialog: pages may print again at once.
    pages_wait_until_us_ = 0;
    next_wait_us_ = kFirstWaitUs;
    return;
  }
  pages_wait_until_us_ = now_us + next_wait_us_;
  next_wait_us_ = std::min(next_wait_us_ * 2, kLongestWaitUs);
}

}  // namespace nuve::shell
