#ifndef NUVE_DESKTOP_STARTUP_H_
#define NUVE_DESKTOP_STARTUP_H_

#include "shell/app.h"

namespace nuve {

// The builder with the program's three registrations, in order: the Browser
// state, dispatch_command, on_startup.
shell::Builder make_builder();

// The stop when the application cannot be built.
[[noreturn]] void stop_on_build_failure(const shell::Error& error);

}  // namespace nuve

#endif  // NUVE_DESKTOP_STARTUP_H_
