/*
 * Words the question from the number of downloads alone.
 */
#include "shell/port/quit_question.h"

namespace nuve::shell {

std::optional<QuitQuestion> quit_question(size_t running) {
  if (running == 0) return std::nullopt;
  // Text and button share this flag so that they agree: 3 gives "3 downloads in progress" and
  // "_Cancel Downloads and Quit".
  const bool one = running == 1;
  QuitQuestion question;
  question.text = std::to_string(running) +
                  (one ? " download in progress — Cancel it and quit?"
                       : " downloads in progress — Cancel them and quit?");
  question.keep = "_Keep Downloading";
  question.quit = one ? "_Cancel Download and Quit" : "_Cancel Downloads and Quit";
  return question;
}

}  // namespace nuve::shell
