#include "startup.h"

#include "browser_state.h"
#include "commands.h"
#include "layout.h"
#include "shell/fatal.h"

namespace nuve {

shell::Builder make_builder() {
  shell::Builder builder;
  builder.register_state<Browser>();
  builder.register_command_handler(&dispatch_command);
  builder.register_startup_hook(&on_startup);
  return builder;
}

void stop_on_build_failure(const shell::Error& error) {
  // Not a broken invariant but a program that cannot run here (no display,
  // most often): say why and exit with the fatal status, without a crash.
  shell::fatal_exit("error while running NUVE desktop: " + error.message);
}

}  // namespace nuve
