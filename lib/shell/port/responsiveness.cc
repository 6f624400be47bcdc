/*
 * Judges a page stuck from two times, the oldest unanswered question and the latest "Wait", both
 * cleared by an answer.
 */
#include "shell/port/responsiveness.h"

#include "url/url.h"

namespace nuve::shell {

void Responsiveness::asked(int64_t now_us) {
  if (!asked_at_) asked_at_ = now_us;
}

void Responsiveness::answered() {
  asked_at_.reset();
  waited_at_.reset();
}

void Responsiveness::wait(int64_t now_us) {
  // Ignored with no question pending, so it cannot hide a later hang.
  if (asked_at_) waited_at_ = now_us;
}

bool Responsiveness::stuck(int64_t now_us) const {
  if (!asked_at_ || now_us - *asked_at_ < kStuckAfterUs) return false;
  // Asked at 0 s, the bar shows from 5 s; "Wait" at 6 s hides it until 16 s.
  return !waited_at_ || now_us - *waited_at_ >= kWaitUs;
}

std::string not_responding_text(std::string_view url) {
  auto parsed = url::parse(url);
  const std::string host =
      parsed && !parsed->hostname().empty() ? std::string(parsed->hostname())
                                            : "This page";
  return host + " is not responding";
}

}  // namespace nuve::shell
