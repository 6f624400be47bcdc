#ifndef NUVE_SHELL_PORT_MEMORY_LIMITS_H_
#define NUVE_SHELL_PORT_MEMORY_LIMITS_H_

#include <cstdint>

#include "shell/context.h"

// How much memory the engine's processes may use before the engine acts.
// Past a share of its limit a process frees what it can (caches, unused
// code); a web process that still uses more than its whole limit is ended,
// and its webview shows why (port/crash_recovery.h). A page that leaks
// without end so takes down its own webview, not the computer. The network
// process is never ended for memory: it holds the session's cookies.

namespace nuve::shell {

struct EngineMemoryLimits {
  uint32_t web_process_mib = 0;
  uint32_t network_process_mib = 0;
  // How often the engine measures, in seconds; 0 for the engine's own.
  double poll_seconds = 0;
};

// Half the computer's memory for each web process and a quarter for the
// network process, but never less than 1 GiB and 512 MiB; `ram_mib` 0 (not
// known) gives those. The context's own limit, when it sets one, is the web
// processes'.
EngineMemoryLimits engine_memory_limits(uint64_t ram_mib,
                                        const AppContext& context);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_MEMORY_LIMITS_H_
