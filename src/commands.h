#ifndef NUVE_DESKTOP_COMMANDS_H_
#define NUVE_DESKTOP_COMMANDS_H_

#include "shell/app.h"

namespace nuve {

// The program's one command handler: takes every admitted page call that is
// not the shell's own and answers it exactly once. Returns false for names it
// does not know; the shell then rejects them as not found.
bool dispatch_command(shell::Call& call);

}  // namespace nuve

#endif  // NUVE_DESKTOP_COMMANDS_H_
