#include "commands.h"

namespace nuve {

bool dispatch_command(shell::Call&) {
  // No command is served yet: every name is left to the shell's not-found
  // answer.
  return false;
}

}  // namespace nuve
