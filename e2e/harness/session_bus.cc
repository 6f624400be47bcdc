#include "session_bus.h"

#include <utility>

namespace nuve::e2e {

Result<SessionBus> start_session_bus(const std::string& log_path,
                                     milliseconds timeout) {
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

}  // namespace nuve::e2e
