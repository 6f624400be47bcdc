#ifndef NUVE_SHELL_FATAL_H_
#define NUVE_SHELL_FATAL_H_

#include <source_location>
#include <string>
#include <string_view>

namespace nuve::shell {

// The text fatal() writes: the thread's name, the source position and `what`.
std::string fatal_message(std::string_view what, std::string_view thread,
                          const std::source_location& at);

// Ends the process at once for a broken invariant: writes fatal_message to
// stderr and aborts. Nothing unwinds and no clean-up runs, so no lock is
// ever left half-held for someone else to find.
[[noreturn]] void fatal(
    std::string_view what,
    std::source_location at = std::source_location::current());

// The exit status of a fatal application exit.
inline constexpr int kFatalExitStatus = 7;

// Ends the process at once when it cannot run at all through no fault of
// its own (no display, say): writes fatal_message to stderr and exits with
// kFatalExitStatus. Like fatal(), nothing unwinds and no clean-up runs, but
// no crash signal is raised and no core is dumped: nothing is broken.
[[noreturn]] void fatal_exit(
    std::string_view what,
    std::source_location at = std::source_location::current());

}  // namespace nuve::shell

#endif  // NUVE_SHELL_FATAL_H_
