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

}  // namespace nuve::shell

#endif  // NUVE_SHELL_FATAL_H_
