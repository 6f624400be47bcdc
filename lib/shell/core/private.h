#ifndef NUVE_SHELL_CORE_PRIVATE_H_
#define NUVE_SHELL_CORE_PRIVATE_H_

// Every header of core/ includes this first. Only the shell library (and
// the tests of its internals) builds with NUVE_SHELL_CORE defined, so an
// include from the program or a backend stops the build here.
#ifndef NUVE_SHELL_CORE
#error "shell/core is private to the shell library: include shell/app.h"
#endif

#endif  // NUVE_SHELL_CORE_PRIVATE_H_
