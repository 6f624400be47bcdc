#include "shell/port/memory_limits.h"

#include <gtest/gtest.h>

namespace nuve::shell {
namespace {

TEST(EngineMemoryLimits, ShareOfTheComputersMemoryWithFloors) {
  const struct {
    uint64_t ram_mib;
    uint32_t web;
    uint32_t network;
  } cases[] = {
      {16384, 8192, 4096},
      {4096, 2048, 1024},
      {1536, 1024, 512},  // floors on a small computer
      {0, 1024, 512},     // not known
      {uint64_t{1} << 40, UINT32_MAX, UINT32_MAX},  // what the engine takes
  };
  for (const auto& c : cases) {
    const EngineMemoryLimits limits = engine_memory_limits(c.ram_mib, {});
    EXPECT_EQ(limits.web_process_mib, c.web) << c.ram_mib;
    EXPECT_EQ(limits.network_process_mib, c.network) << c.ram_mib;
    EXPECT_EQ(limits.poll_seconds, 0) << c.ram_mib;
  }
}

// A build that sets its own limit gets it for the web processes, even
// below the floor; the network process keeps its share.
TEST(EngineMemoryLimits, TheContextsOwnLimitIsTheWebProcesses) {
  AppContext context;
  context.memory.web_process_mib = 64;
  context.memory.poll_seconds = 0.5;
  const EngineMemoryLimits limits = engine_memory_limits(8192, context);
  EXPECT_EQ(limits.web_process_mib, 64u);
  EXPECT_EQ(limits.network_process_mib, 2048u);
  EXPECT_EQ(limits.poll_seconds, 0.5);
  context.memory.poll_seconds = -3;
  EXPECT_EQ(engine_memory_limits(8192, context).poll_seconds, 0);
}

}  // namespace
}  // namespace nuve::shell
