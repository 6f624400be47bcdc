// A test host, not the program: the program itself (its builder and the
// e2e build's context on the real shell and GTK backend) with the engine's
// memory limit for web processes given on the command line, and how often
// the engine measures:
//   fault_host <web process MiB> <seconds between measurements>
// so a page can outgrow the limit within a test. The program itself has no
// way to change its limits.

#include <cstdlib>

#include "generated_context.h"
#include "startup.h"

int main(int argc, char** argv) {
  nuve::shell::AppContext context = nuve::make_context();
  if (argc > 1) context.memory.web_process_mib = std::atoi(argv[1]);
  if (argc > 2) context.memory.poll_seconds = std::atof(argv[2]);
  nuve::shell::Builder builder = nuve::make_builder();
  const nuve::shell::Error error = std::move(builder).run(std::move(context));
  nuve::stop_on_build_failure(error);
}
