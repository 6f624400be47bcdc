#ifndef NUVE_SHELL_PORT_RESPONSIVENESS_H_
#define NUVE_SHELL_PORT_RESPONSIVENESS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Whether a webview's page still answers, and so whether the shell shows
// its bar "<host> is not responding" over that webview. The backend asks
// the page's process a trivial question now and then (one at a time) and
// passes on what the engine itself says; a question unanswered for a few
// seconds means the process is stuck (an endless loop, say). "Wait" hides
// the bar for a while; it comes back if the page is still stuck then, and
// goes by itself as soon as the page answers again.

namespace nuve::shell {

class Responsiveness {
 public:
  // How long a question may stay unanswered before the bar shows.
  static constexpr int64_t kStuckAfterUs = 5'000'000;
  // How long "Wait" hides the bar of a page that stays stuck.
  static constexpr int64_t kWaitUs = 10'000'000;
  // How often the backend asks, when no question is pending.
  static constexpr int64_t kAskEveryUs = 1'000'000;

  // A question was sent at `now_us` (a monotonic clock); an earlier one
  // still unanswered keeps its time. The engine saying the process does
  // not respond counts as a question unanswered since then.
  void asked(int64_t now_us);
  // The process answered (or the engine says it responds again, or a new
  // process took over): the bar goes and any "Wait" is forgotten.
  void answered();
  // Whether a question is unanswered.
  bool pending() const { return asked_at_.has_value(); }
  // "Wait" at `now_us`.
  void wait(int64_t now_us);
  // Whether the bar shows at `now_us`.
  bool stuck(int64_t now_us) const;

 private:
  std::optional<int64_t> asked_at_;
  std::optional<int64_t> waited_at_;
};

// "<host> is not responding", for the page at `url` ("This page" when the
// address names no host).
std::string not_responding_text(std::string_view url);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_RESPONSIVENESS_H_
