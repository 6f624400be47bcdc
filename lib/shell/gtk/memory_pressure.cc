#include "shell/gtk/memory_pressure.h"

#include <unistd.h>

#include "shell/port/memory_limits.h"

namespace nuve::shell::gtk {

namespace {

uint64_t ram_mib() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) / (1024 * 1024 / page_size);
}

// A process over its whole limit, after freeing what it could, is ended;
// the engine's thresholds for freeing memory stay its own.
constexpr double kEndAboveLimit = 1.0;

MemoryPressurePtr settings(uint32_t limit_mib, double poll_seconds,
                           bool end_above) {
  MemoryPressurePtr made(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(made.get(), limit_mib);
  if (end_above)
    webkit_memory_pressure_settings_set_kill_threshold(made.get(),
                                                       kEndAboveLimit);
  if (poll_seconds > 0)
    webkit_memory_pressure_settings_set_poll_interval(made.get(), poll_seconds);
  return made;
}

}  // namespace

MemoryPressurePtr engine_memory_settings(const AppContext& context) {
  const EngineMemoryLimits limits = engine_memory_limits(ram_mib(), context);
  // The engine copies them.
  webkit_website_data_manager_set_memory_pressure_settings(
      settings(limits.network_process_mib, limits.poll_seconds, false).get());
  return settings(limits.web_process_mib, limits.poll_seconds, true);
}

}  // namespace nuve::shell::gtk
