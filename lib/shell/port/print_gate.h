#ifndef NUVE_SHELL_PORT_PRINT_GATE_H_
#define NUVE_SHELL_PORT_PRINT_GATE_H_

#include <cstdint>

// When the print dialog may open. One at a time, whoever asks. A page's
// window.print() asked again right after the user dismissed the last one
// it opened waits: 2 s, then twice as long after each further dismissal,
// up to 32 s, so a page that prints in a loop cannot hold the user in
// print dialogs. The user's own Ctrl+P opens one whenever none is open.

namespace nuve::shell {

enum class PrintRequester { kUser, kPage };

class PrintGate {
 public:
  static constexpr int64_t kFirstWaitUs = 2'000'000;
  static constexpr int64_t kLongestWaitUs = 32'000'000;

  // Whether a dialog may open now (`now_us`: a monotonic clock); when it
  // may, it counts as open until closed().
  bool open(PrintRequester who, int64_t now_us);
  // The dialog closed; `printed`: the user chose to print.
  void closed(bool printed, int64_t now_us);
  bool showing() const { return showing_; }

 private:
  bool showing_ = false;
  PrintRequester shown_for_ = PrintRequester::kUser;
  int64_t last_closed_us_ = 0;
  int64_t pages_wait_until_us_ = 0;
  int64_t next_wait_us_ = kFirstWaitUs;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_PRINT_GATE_H_
