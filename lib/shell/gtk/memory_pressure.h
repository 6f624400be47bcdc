#ifndef NUVE_SHELL_GTK_MEMORY_PRESSURE_H_
#define NUVE_SHELL_GTK_MEMORY_PRESSURE_H_

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/context.h"

namespace nuve::shell::gtk {

struct MemoryPressureFree {
  void operator()(WebKitMemoryPressureSettings* settings) const {
    webkit_memory_pressure_settings_free(settings);
  }
};
using MemoryPressurePtr =
    std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureFree>;

// The web processes' memory settings (port/memory_limits.h), for the web
// context's "memory-pressure-settings". Gives the network process its own
// too, which counts only before the first website data manager is made.
MemoryPressurePtr engine_memory_settings(const AppContext& context);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_MEMORY_PRESSURE_H_
