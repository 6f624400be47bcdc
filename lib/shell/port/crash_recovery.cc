/*
 * Limits automatic reloads with a sliding window of past reload times, and describes a dead
 * process as a failed load for the error page.
 */
#include "shell/port/crash_recovery.h"

#include <utility>

namespace nuve::shell {

bool CrashRecovery::reload(AfterCrash after, int64_t now_us) {
  if (after != AfterCrash::kReload) return false;
  // The comparison is strict: a reload exactly kWindowUs old still counts.
  while (!reloads_.empty() && now_us - reloads_.front() > kWindowUs)
    reloads_.pop_front();
  if (reloads_.size() >= kMaxReloads) return false;
  reloads_.push_back(now_us);
  return true;
}

FailedLoad crash_failure(ProcessEnd end, std::string url) {
  FailedLoad failed;
  failed.kind = end == ProcessEnd::kOutOfMemory ? LoadFailure::kOutOfMemory
                                                : LoadFailure::kCrashed;
  failed.url = std::move(url);
  return failed;
}

}  // namespace nuve::shell
