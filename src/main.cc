#include "generated_context.h"
#include "startup.h"

int main() {
  nuve::shell::Builder builder = nuve::make_builder();
  // run() ends the process itself once the last window has closed.
  const nuve::shell::Error error = std::move(builder).run(nuve::make_context());
  nuve::stop_on_build_failure(error);
}
