/*
 * Gives the rest of the program handles to a running application, its windows and its webviews,
 * and does the real work on the UI thread. A handle carries an id and a way to the shared AppCore,
 * so each operation is packed as a task that owns its arguments and is handed over through the
 * core. Answers to page calls travel the same way back: a Reply takes its sink to the UI thread
 * and gives it one answer. Start-up runs in a fixed order: the builder collects state, a command
 * handler and a start-up hook, build() moves them into an AppCore and initialises it, and run()
 * enters the backend's event loop.
 */
#include "shell/app.h"

#include <cstdio>
#include <cstdlib>

#include "core/app_core.h"
#include "shell/fatal.h"
#include "shell/json_text.h"

namespace nuve::shell {

// ---- AppHandle ------------------------------------------------------------

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  // The handle is built from the label and id found at this moment; an unknown label gives nullopt
  // rather than an error.
  auto entry = core_->registry().find_window(label);
  if (!entry) return std::nullopt;
  return Window(*this, entry->label, entry->id);
}

std::optional<Webview> AppHandle::get_webview(std::string_view label) const {
  auto entry = core_->registry().find_webview(label);
  if (!entry) return std::nullopt;
  return Webview(*this, entry->label, entry->id);
}

// The lookup is by exact type, the same key register_state_erased() stores under. The pointer
// comes back untyped, so the caller must cast it to that very type. Missing state ends in fatal(),
// not in a null result.
void* AppHandle::state_by_type(const std::type_info& type) const {
  void* state = core_->state(type);
  if (state == nullptr) {
    fatal(std::string("state not registered: ") + type.name());
  }
  return state;
}

Status AppHandle::emit_to(std::string_view target, std::string_view event,
                          nlohmann::json payload) const {
  // The views are copied into strings because the task may run after the caller's buffers are
  // gone. The payload is turned into text here, on the calling thread, so the task carries
  // finished JSON.
  return core_->request_on_ui(
      [core = core_, target = std::string(target), event = std::string(event),
       payload = to_json_text(payload)]() {
        return core->events().emit(target, event, payload);
      });
}

Status AppHandle::emit_sticky_to(std::string_view target,
                                 std::string_view event,
                                 nlohmann::json payload) const {
  return core_->request_on_ui(
      [core = core_, target = std::string(target), event = std::string(event),
       payload = to_json_text(payload)]() mutable {
        // The task gives its payload away, which is why the lambda is mutable; it can deliver the
        // text just once.
        return core->events().emit_sticky(target, event, std::move(payload));
      });
}

Status AppHandle::forget_sticky(std::string_view target,
                                std::string_view event) const {
  return core_->request_on_ui(
      [core = core_, target = std::string(target),
       event = std::string(event)]() -> Status {
        core->events().forget_sticky(target, event);
        return {};
      });
}

bool AppHandle::on_ui_thread() const { return core_->backend().on_ui_thread(); }

// Success means the task was accepted by the event loop, not that it has run; whatever the task
// does later is not reported here.
Status AppHandle::run_on_ui(std::function<void()> task) const {
  if (!core_->backend().post_to_ui(std::move(task))) {
    return Error{"the event loop is not running"};
  }
  return {};
}

void AppHandle::spawn(std::function<void()> task) const {
  core_->backend().spawn_task(std::move(task));
}

const AppContext& AppHandle::context() const { return core_->context(); }

std::string AppHandle::local_origin() const {
  return core_->backend().local_origin();
}

// ---- Window ---------------------------------------------------------------

Result<PhysicalSize> Window::inner_size() const {
  AppCore& core = app_.core();
  return core.call_on_ui<Result<PhysicalSize>>(
      [backend = core.shared_backend(), id = id_] {
        return backend->inner_size(id);
      });
}

Result<double> Window::scale_factor() const {
  AppCore& core = app_.core();
  return core.call_on_ui<Result<double>>(
      [backend = core.shared_backend(), id = id_] {
        return backend->scale_factor(id);
      });
}

Status Window::on_window_event(WindowListener listener) const {
  AppCore& core = app_.core();
  // Queued even on the UI thread: a listener never sees an event that was
  // being delivered when it was attached.
  return app_.run_on_ui(
      [core = core.shared_from_this(), id = id_,
       listener = std::move(listener)]() mutable {
        core->registry().add_window_listener(id, std::move(listener));
      });
}

Result<Webview> Window::add_child(ChildWebview child, LogicalPosition position,
                                  LogicalSize size) const {
  AppCore& core = app_.core();
  // Read before child is moved into the task below; afterwards the label could no longer be relied
  // on for the returned handle.
  const std::string label = child.label;
  auto created = core.call_on_ui<Result<WebviewId>>(
      [core = core.shared_from_this(), id = id_, child = std::move(child),
       position, size]() mutable {
        return core->registry().create_webview(id, std::move(child), position,
                                               size);
      });
  if (!created) return created.error();
  return Webview(app_, label, created.value());
}

// ---- Webview --------------------------------------------------------------

namespace {

// Shared path of the webview operations: fn runs on the UI thread with the backend and the id, and
// its Status is the task's result. The task holds its own reference to the backend, so it does not
// depend on the handle that made the request.
template <class F>
Status webview_request(const AppHandle& app, WebviewId id, F fn) {
  AppCore& core = app.core();
  return core.request_on_ui(
      [backend = core.shared_backend(), id, fn = std::move(fn)]() mutable {
        return fn(*backend, id);
      });
}

}  // namespace

Status Webview::navigate(const url::Url& url) const {
  return webview_request(app_, id_, [href = url.href()](Backend& b, auto id) {
    return b.navigate(id, href);
  });
}

Status Webview::show() const {
  return webview_request(
      app_, id_, [](Backend& b, auto id) { return b.set_visible(id, true); });
}

Status Webview::hide() const {
  return webview_request(
      app_, id_, [](Backend& b, auto id) { return b.set_visible(id, false); });
}

Status Webview::set_focus() const {
  return webview_request(app_, id_,
                         [](Backend& b, auto id) { return b.focus(id); });
}

Status Webview::set_position(LogicalPosition position) const {
  return webview_request(app_, id_, [position](Backend& b, auto id) {
    return b.set_position(id, position);
  });
}

Status Webview::set_size(LogicalSize size) const {
  return webview_request(
      app_, id_, [size](Backend& b, auto id) { return b.set_size(id, size); });
}

Status Webview::eval(std::string script) const {
  return webview_request(
      app_, id_, [script = std::move(script)](Backend& b, auto id) {
        return b.evaluate_script(id, script, ScriptWorld::kPage);
      });
}

Status Webview::eval_isolated(std::string script) const {
  // Differs from eval() in the script world alone: kBridge here, kPage there.
  return webview_request(
      app_, id_, [script = std::move(script)](Backend& b, auto id) {
        return b.evaluate_script(id, script, ScriptWorld::kBridge);
      });
}

// ---- Reply ----------------------------------------------------------------

Reply::Reply(std::shared_ptr<Backend> backend, std::unique_ptr<ReplySink> sink)
    : backend_(std::move(backend)), sink_(std::move(sink)) {}

// Moving empties the source's sink_, so the duty to answer passes to the new object and the old
// one's destructor has nothing to reject.
Reply::Reply(Reply&&) noexcept = default;

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // The call being overwritten must get its answer before its sink is replaced. The
    // self-assignment check above matters for the same reason: without it, the call being kept
    // would be rejected.
    if (pending()) reject("the call was dropped without an answer");
    backend_ = std::move(other.backend_);
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Reply::~Reply() {
  if (pending()) reject("the call was dropped without an answer");
}

namespace {

// Sinks belong to the UI thread: answer there.
void answer_on_ui(Backend& backend, std::unique_ptr<ReplySink> sink,
                  std::function<void(ReplySink&)> answer) {
  // On the UI thread the sink is answered before this returns, and destroyed on return.
  if (backend.on_ui_thread()) return answer(*sink);
  // A lambda holding a unique_ptr could not be copied, and std::function requires that; shared
  // ownership makes the task copyable and keeps the sink alive until it has run.
  std::shared_ptr<ReplySink> shared = std::move(sink);
  (void)backend.post_to_ui(
      [shared, answer = std::move(answer)] { answer(*shared); });
}

}  // namespace

void Reply::resolve(const nlohmann::json& value) {
  // The first answer wins. Answering moves sink_ away, so after resolve() a later reject(), or the
  // destructor, finds nothing pending and does nothing.
  if (!pending()) return;
  // Serialised while this object still holds the sink: if this threw, the destructor could still
  // reject the call.
  std::string json = to_json_text(value);
  answer_on_ui(*backend_, std::move(sink_),
               [json = std::move(json)](ReplySink& sink) mutable {
                 sink.resolve(std::move(json));
               });
}

void Reply::reject(std::string message) {
  if (!pending()) return;
  answer_on_ui(*backend_, std::move(sink_),
               [message = std::move(message)](ReplySink& sink) mutable {
                 sink.reject(std::move(message));
               });
}

// ---- Commands -------------------------------------------------------------

void run_async(Call call, std::function<void(Call&)> command) {
  // Taken before call is moved from on the next statement but one.
  const AppHandle app = call.webview.app_handle();
  // std::function needs a copyable task; the call itself is move-only.
  auto shared = std::make_shared<Call>(std::move(call));
  app.spawn([shared, command = std::move(command)] {
    run_command_guarded(*shared, command);
  });
}

// ---- Builder --------------------------------------------------------------

Builder::Builder() : registrations_(std::make_unique<Registrations>()) {}
// Deleting through the unique_ptr needs the complete Registrations type, so the destructor is
// defined where that type is known.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::register_state_erased(const std::type_info& type,
                                        std::shared_ptr<void> state) {
  // One state per type: registering the same type again replaces the earlier object.
  registrations_->states[std::type_index(type)] = std::move(state);
  return *this;
}

Builder& Builder::register_command_handler(CommandHandler handler) {
  // There is a single handler, so a second registration replaces the first instead of adding to
  // it.
  registrations_->handler = std::move(handler);
  return *this;
}

Builder& Builder::register_startup_hook(StartupHook hook) {
  registrations_->startup_hook = std::move(hook);
  return *this;
}

Result<App> Builder::build(AppContext context,
                           std::shared_ptr<Backend> backend) && {
  // The registrations are moved out, which is why build() is called on an rvalue: the builder is
  // spent afterwards, even when init() fails.
  auto core = std::make_shared<AppCore>(std::move(context), std::move(backend),
                                        std::move(*registrations_));
  if (Status status = core->init(); !status) return status.error();
  return App(std::move(core));
}

// Returns only when building failed, with that error; otherwise the process ends here with exit
// code 0.
Error Builder::run_on(AppContext context, std::shared_ptr<Backend> backend) && {
  auto app = std::move(*this).build(std::move(context), std::move(backend));
  if (!app) return app.error();
  app->run();
  // The last window has closed. Workers may still be running; end without
  // tearing down what they might touch.
  std::fflush(nullptr);
  // _Exit runs no destructors or atexit handlers and need not flush stdio buffers, hence the
  // fflush before it.
  std::_Exit(0);
}

void App::run() {
  // The callback holds its own reference to the core, and on_ready() is left for the backend to
  // call from run().
  core_->backend().run([core = core_] { core->on_ready(); });
}

}  // namespace nuve::shell
