#ifndef NUVE_SHELL_CORE_APP_CORE_H_
#define NUVE_SHELL_CORE_APP_CORE_H_

#include "private.h"  // first: only the shell library may include core/

// The application behind every AppHandle: it owns the context, the backend
// and the rooms of the shell (registry, events, operations, page bridge),
// and wires the backend's hooks to them.

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>

#include "core/badge.h"
#include "core/events.h"
#include "core/operations.h"
#include "core/page_bridge.h"
#include "core/registry.h"
#include "shell/app.h"
#include "shell/context.h"
#include "shell/port/backend.h"

namespace nuve::shell {

// What the program registered with the Builder.
struct Registrations {
  std::map<std::type_index, std::shared_ptr<void>> states;
  CommandHandler handler;
  StartupHook startup_hook;
};

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(AppContext context, std::shared_ptr<Backend> backend,
          Registrations registrations);

  // Makes the backend ready and hands it the hooks; UI thread to be.
  Status init();
  // Creates the configured windows, then calls the start-up hook (UI
  // thread, once the loop runs).
  void on_ready();

  AppHandle handle() { return AppHandle(shared_from_this()); }
  const AppContext& context() const { return context_; }
  Backend& backend() const { return *backend_; }
  const std::shared_ptr<Backend>& shared_backend() const { return backend_; }
  Registry& registry() const { return *registry_; }
  Events& events() { return events_; }
  // nullptr when no state of `type` was registered.
  void* state(const std::type_info& type) const;

  // Runs `fn` on the UI thread and waits for its answer; on the UI thread it
  // runs at once, so the UI thread never waits for itself.
  template <class R, class F>
  R call_on_ui(F fn) {
    if (backend_->on_ui_thread()) return fn();
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> answer = promise->get_future();
    const bool queued = backend_->post_to_ui(
        [promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
    if (!queued) return Error{"the event loop is not running"};
    return answer.get();
  }

  // Runs `fn` on the UI thread without waiting: at once on the UI thread
  // (its status is returned), else queued (ok unless it can't be queued).
  template <class F>
  Status request_on_ui(F fn) {
    if (backend_->on_ui_thread()) return fn();
    const bool queued = backend_->post_to_ui([fn = std::move(fn)]() mutable {
      (void)fn();
    });
    if (!queued) return Error{"the event loop is not running"};
    return {};
  }

 private:
  void on_window_event(WindowId window, const WindowEvent& event);
  // The document `webview` showed is gone (a new one committed, its web
  // process ended, or the webview itself went): so is what belonged to it.
  void on_document_gone(WebviewId webview);
  // The chain an admitted page call travels: events, the shell's own
  // operations, the program's handler.
  std::vector<CallHandler> call_handlers();

  const AppContext context_;
  const std::shared_ptr<Backend> backend_;
  const Registrations registrations_;
  // Held by shared pointers: the backend keeps answers of the registry's
  // and calls of the bridge's that may outlast this core.
  const std::shared_ptr<Registry> registry_;
  Events events_;
  Operations operations_;
  Badges badges_;
  std::shared_ptr<PageBridge> bridge_;  // made by init()
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_CORE_APP_CORE_H_
