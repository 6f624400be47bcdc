#ifndef NUVE_SHELL_PORT_QUIT_QUESTION_H_
#define NUVE_SHELL_PORT_QUIT_QUESTION_H_

#include <cstddef>
#include <optional>
#include <string>

// What the window asks before it closes while downloads still run: closing
// ends the program, and with it the downloads, whose files would be lost.

namespace nuve::shell {

struct QuitQuestion {
  std::string text;   // "1 download in progress — Cancel it and quit?"
  std::string keep;   // the answer that keeps the window (and the default)
  std::string quit;   // the answer that cancels the downloads and quits
};

// The question for `running` downloads; none for none.
std::optional<QuitQuestion> quit_question(size_t running);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_QUIT_QUESTION_H_
