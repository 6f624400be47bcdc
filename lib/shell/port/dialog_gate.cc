/*
 * Recognises a run by the gap between one dialog's close and the next one's opening, so closes
 * must be reported here.
 */
#include "shell/port/dialog_gate.h"

namespace nuve::shell {

DialogGate::Show DialogGate::open(int64_t now_us) {
  if (stopped_) return Show::kNone;
  const bool in_run = seen_ && now_us - last_closed_us_ < kRunGapUs;
  return in_run ? Show::kWithStop : Show::kPlain;
}

void DialogGate::closed(int64_t now_us, bool stop) {
  seen_ = true;
  last_closed_us_ = now_us;
  if (stop) stopped_ = true;
}

}  // namespace nuve::shell
