#ifndef NUVE_E2E_HARNESS_SESSION_BUS_H_
#define NUVE_E2E_HARNESS_SESSION_BUS_H_

#include <memory>
#include <string>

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

}  // namespace nuve::e2e

#endif  // NUVE_E2E_HARNESS_SESSION_BUS_H_
