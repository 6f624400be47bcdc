/*
 * Sets the engine's limits from the computer's memory, except where the context supplies its own
 * value.
 */
#include "shell/port/memory_limits.h"

#include <algorithm>

namespace nuve::shell {

namespace {

constexpr uint64_t kLeastWebMib = 1024;
constexpr uint64_t kLeastNetworkMib = 512;
// The engine takes the limits as 32-bit numbers of MiB.
constexpr uint64_t kMostMib = UINT32_MAX;

// Clamped while still 64 bits wide, so a huge quotient cannot wrap in the cast. With a divisor of
// 2, 16384 MiB gives 8192 and 1500 MiB gives the least, 1024.
uint32_t share(uint64_t ram_mib, uint64_t divisor, uint64_t least) {
  return static_cast<uint32_t>(std::clamp(ram_mib / divisor, least, kMostMib));
}

}  // namespace

EngineMemoryLimits engine_memory_limits(uint64_t ram_mib,
                                        const AppContext& context) {
  EngineMemoryLimits limits;
  limits.web_process_mib = context.memory.web_process_mib != 0
                               ? context.memory.web_process_mib
                               : share(ram_mib, 2, kLeastWebMib);
  limits.network_process_mib = share(ram_mib, 4, kLeastNetworkMib);
  // A negative interval becomes 0.
  limits.poll_seconds = std::max(0.0, context.memory.poll_seconds);
  return limits;
}

}  // namespace nuve::shell
