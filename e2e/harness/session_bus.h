#ifndef NUVE_E2E_HARNESS_SESSION_BUS_H_
#define NUVE_E2E_HARNESS_SESSION_BUS_H_

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace nuve::e2e {

// A session bus of one test's own: a dbus-daemon that ends with it.
struct SessionBus {
  std::unique_ptr<Process> daemon;
  std::string address;  // for DBUS_SESSION_BUS_ADDRESS
};

// Starts one, logging to `log_path`; an error when dbus-daemon cannot run.
Result<SessionBus> start_session_bus(const std::string& log_path,
                                     milliseconds timeout);

// Starts `argv`, a desktop service of the tests' own, on `bus` (stdout
// read as lines, stdin open) and waits for its {"event":"ready"} line; an
// error with what it printed when none comes.
Result<std::unique_ptr<Process>> start_bus_service(
    const SessionBus& bus, std::vector<std::string> argv,
    const std::string& stderr_path, milliseconds timeout);

}  // namespace nuve::e2e

#endif  // NUVE_E2E_HARNESS_SESSION_BUS_H_
