#ifndef NUVE_SHELL_PORT_DIALOG_GATE_H_
#define NUVE_SHELL_PORT_DIALOG_GATE_H_

#include <cstdint>

// Script dialogs (alert, confirm, prompt, the prompt before leaving a
// page) of one page. A page that opens them in a loop would keep the user
// answering forever: from the second dialog that follows closely on the
// one before, the dialog offers to stop the page's dialogs, and once the
// user chose that, the page's dialogs are answered at once, unseen (alert
// returns, confirm is false, prompt null, and the page is left when it
// asks to stay), until another document of the webview commits.

namespace nuve::shell {

class DialogGate {
 public:
  // How soon after the previous dialog closed a dialog counts as part of a
  // run.
  static constexpr int64_t kRunGapUs = 3'000'000;

  enum class Show {
    kPlain,     // as the engine shows it
    kWithStop,  // with the choice to stop the page's dialogs
    kNone,      // answered at once, unseen
  };

  // The page asks for a dialog at `now_us` (a monotonic clock).
  Show open(int64_t now_us);
  // The dialog closed at `now_us`; `stop`: the user chose to stop the
  // page's dialogs.
  void closed(int64_t now_us, bool stop);
  // Another document committed: its dialogs start over.
  void page_gone() { *this = DialogGate(); }

  bool stopped() const { return stopped_; }

 private:
  bool stopped_ = false;
  bool seen_ = false;
  int64_t last_closed_us_ = 0;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_DIALOG_GATE_H_
