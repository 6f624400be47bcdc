#ifndef NUVE_SHELL_CORE_OPERATIONS_H_
#define NUVE_SHELL_CORE_OPERATIONS_H_

#include "private.h"  // first: only the shell library may include core/

// The shell's own operations that pages call by name ("shell.app.*",
// "shell.webview.*", "shell.window.*", "shell.path.*"): reads of the
// application, its windows, webviews and monitors, and path helpers.
// See docs/page-api.md for what each answers.

#include "core/events.h"
#include "core/registry.h"
#include "shell/app.h"
#include "shell/context.h"
#include "shell/port/backend.h"
#include "shell/port/wire.h"

namespace nuve::shell {

class Operations {
 public:
  Operations(const AppContext& context, Backend& backend,
             const Registry& registry, Events& events)
      : context_(context),
        backend_(backend),
        registry_(registry),
        events_(events) {}

  // Answers `call` from document `doc` when it names one of the
  // operations; false leaves it to the next handler. UI thread.
  bool handle(Call& call, const DocumentToken& doc) const;

 private:
  const AppContext& context_;
  Backend& backend_;
  const Registry& registry_;
  Events& events_;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_CORE_OPERATIONS_H_
