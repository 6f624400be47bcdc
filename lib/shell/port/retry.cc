/*
 * Grants the first try at once, then doubles the gap after each grant up to a cap; a refusal
 * changes nothing.
 */
#include "shell/port/retry.h"

#include <algorithm>

namespace nuve::shell {

bool RetryBackoff::take(int64_t now_us) {
  if (started_ && now_us < next_us_) return false;
  started_ = true;
  next_us_ = now_us + gap_us_;
  gap_us_ = std::min(gap_us_ * 2, kLongestGapUs);
  return true;
}

}  // namespace nuve::shell
