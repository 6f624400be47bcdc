#ifndef NUVE_GEN_CONTEXT_GENERATED_CONTEXT_H_
#define NUVE_GEN_CONTEXT_GENERATED_CONTEXT_H_

#include "shell/context.h"

namespace nuve {

// The application context this build was configured with: config/ with the
// service domain filled in, the frontend/ files and the window icon. Each
// context library (nuve_add_context) defines it for one domain; a program
// links exactly one. Ends the process if the site address or an origin
// pattern does not parse, which the generator's checks rule out.
shell::AppContext make_context();

}  // namespace nuve

#endif  // NUVE_GEN_CONTEXT_GENERATED_CONTEXT_H_
