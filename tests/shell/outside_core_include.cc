// Compiled on its own by the test ShellCoreIsPrivate, as the program or a
// backend would be: the include must stop the build.
#include "shell/core/app_core.h"
