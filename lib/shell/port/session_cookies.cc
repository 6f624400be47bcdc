/*
 * Picks the held cookies a new network process lacks, and limits restores by counting those in a
 * sliding window of time.
 */
#include "shell/port/session_cookies.h"

#include <set>

namespace nuve::shell {

std::vector<size_t> cookies_to_give_back(
    const std::vector<CookieKey>& held, const std::vector<CookieKey>& present) {
  std::set<CookieKey> taken(present.begin(), present.end());
  std::vector<size_t> give;
  for (size_t i = 0; i < held.size(); ++i)
    if (taken.insert(held[i]).second) give.push_back(i);
  return give;
}

bool RestoreLimit::allow(int64_t now_us) {
  // A restore exactly kWindowUs old still counts; refused calls are not recorded.
  while (!restores_.empty() && now_us - restores_.front() > kWindowUs)
    restores_.pop_front();
  if (restores_.size() >= kMaxRestores) return false;
  restores_.push_back(now_us);
  return true;
}

}  // namespace nuve::shell
