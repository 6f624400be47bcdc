/*
 * Each function here spawns a child process and blocks until a line on its stdout shows it is
 * usable, and the address read from the daemon is what connects a service to it.
 */
#include "session_bus.h"

#include <utility>

namespace nuve::e2e {

Result<SessionBus> start_session_bus(const std::string& log_path,
                                     milliseconds timeout) {
  // `--nofork` keeps the daemon itself as the spawned child, so the handle kept in `bus` refers to
  // it; `--print-address=1` writes the address to descriptor 1, the stdout read below.
  auto daemon = Process::spawn(
      {{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
       {"PATH=/usr/local/bin:/usr/bin:/bin"},
       log_path,
       true});
  if (!daemon) return daemon.error();
  SessionBus bus;
  bus.daemon = std::move(daemon).value();
  auto address = bus.daemon->stdout_lines()->take(
      [](std::string_view line) { return line.starts_with("unix:"); }, timeout);
  if (!address) return Error{"dbus-daemon gave no address"};
  bus.address = *address;
  return bus;
}

// The service receives only the address, no share in the daemon, so the caller must keep `bus` for
// as long as the service needs it.
Result<std::unique_ptr<Process>> start_bus_service(
    const SessionBus& bus, std::vector<std::string> argv,
    const std::string& stderr_path, milliseconds timeout) {
  auto service = Process::spawn({std::move(argv),
                                 {"DBUS_SESSION_BUS_ADDRESS=" + bus.address},
                                 stderr_path,
                                 true,
                                 true});
  if (!service) return service.error();
  const bool ready =
      service.value()
          ->stdout_lines()
          ->take(
              [](std::string_view line) {
                // The quotes are part of the match: {"event": "ready"} passes whatever its
                // spacing, a bare ready does not.
                return line.find("\"ready\"") != std::string_view::npos;
              },
              timeout)
          .has_value();
  if (!ready)
    return Error{"the service did not start: " +
                 service.value()->stdout_lines()->all()};
  return service;
}

}  // namespace nuve::e2e
