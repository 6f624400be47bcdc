#ifndef NUVE_SHELL_APP_H_
#define NUVE_SHELL_APP_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/port/backend.h"
#include "shell/context.h"
#include "shell/types.h"
#include "url/url.h"

// The portable shell as the program sees it: an application handle, windows
// and webviews found by label, shared state, commands and events. Every
// handle may be copied and used on any thread; window and webview requests
// made off the UI thread are handed to it (queries and child creation wait
// for the answer, the rest do not).

namespace nuve::shell {

class AppCore;
struct Registrations;
class Window;
class Webview;

// The cheaply copied reference to the running application.
class AppHandle {
 public:
  std::optional<Window> get_window(std::string_view label) const;
  std::optional<Webview> get_webview(std::string_view label) const;

  // The state registered with Builder::register_state<T>(). Ends the process when
  // no T was registered.
  template <class T>
  T& state() const {
    return *static_cast<T*>(state_by_type(typeid(T)));
  }

  // Delivers `event` with `payload` (JSON) to page listeners whose target is
  // `target` (a window or webview label) or any target.
  Status emit_to(std::string_view target, std::string_view event,
                 nlohmann::json payload) const;
  // emit_to, and `payload` becomes the event's standing state for `target`:
  // a listener that registers for `event` later, and would hear it sent to
  // `target`, hears the last such payload once as it registers, until
  // forget_sticky. For a state a page must be able to learn when it starts.
  Status emit_sticky_to(std::string_view target, std::string_view event,
                        nlohmann::json payload) const;
  // From now on, listeners of `event` for `target` hear only what is sent.
  Status forget_sticky(std::string_view target, std::string_view event) const;

  bool on_ui_thread() const;
  // Queues `task` to the UI thread (also when called on it).
  Status run_on_ui(std::function<void()> task) const;
  // Runs `task` on a worker of the async task runner.
  void spawn(std::function<void()> task) const;

  const AppContext& context() const;
  std::string local_origin() const;

  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  // The application behind the handle, for the shell's own use.
  AppCore& core() const { return *core_; }

 private:
  void* state_by_type(const std::type_info& type) const;
  std::shared_ptr<AppCore> core_;
};

// The event the shell sends to the webviews of a window when files from
// outside the program are dropped on it, with the payload
// {"paths": [...], "position": {"x": ..., "y": ...}} (logical pixels from
// the client area's top-left corner).
inline constexpr char kDragDropEvent[] = "nuve://drag-drop";
// The events the shell sends to the webviews of the window a download
// started in: when it has its file, when the file is complete, and when it
// stopped without one. Payload {"id", "url", "name", "path"}, and "error"
// for a failure; "name" and "path" are null before the download had a file.
inline constexpr char kDownloadStartedEvent[] = "nuve://download-started";
inline constexpr char kDownloadFinishedEvent[] = "nuve://download-finished";
inline constexpr char kDownloadFailedEvent[] = "nuve://download-failed";
// Names of the events the shell sends itself begin with this; pages may
// listen for them but not send them.
inline constexpr char kShellEventPrefix[] = "nuve://";

// A notification of one window (see backend.h).
using WindowListener = std::function<void(const WindowEvent&)>;
// Answers whether a main-frame navigation to `url` may go ahead.
using NavigationHook = std::function<bool(const url::Url& url)>;
// Decides what becomes of a page's request for a new window showing `url`
// (a target=_blank link, window.open). Only http(s) addresses are asked
// about; every other request is denied.
using NewWindowHook = std::function<NewWindowAction(const url::Url& url)>;
// Told what the webview's main frame shows (UI thread), at most once per
// kPageStateInterval, always with the newest state and never twice the
// same one in a row: a change that comes sooner waits for the interval's
// end, when only the last of those that came meanwhile is told. `url` is
// the address as our URL parser serialises it ("" when it rejects it, and
// before the first commit).
using PageStateHook = std::function<void(const PageState& state)>;
// About one animation frame.
inline constexpr std::chrono::milliseconds kPageStateInterval{16};

// A webview to add to a window.
struct ChildWebview {
  std::string label;
  url::Url url;
  NavigationHook on_navigation;
  // Empty: new windows are refused.
  NewWindowHook on_new_window;
  // Empty: nobody is told.
  PageStateHook on_page_state;
  // Its context menu is an in-app browser's: history steps and "Open Page
  // in Browser".
  bool browser_menu = false;
  // When its page's process dies: reloaded, or our error page.
  AfterCrash after_crash = AfterCrash::kReload;
};

class Window {
 public:
  const std::string& label() const { return label_; }
  Result<PhysicalSize> inner_size() const;
  // 1.0 is not substituted here: callers decide.
  Result<double> scale_factor() const;
  // Queued to the event loop, also on the UI thread; the listener is then
  // called on the UI thread with every notification of this window.
  Status on_window_event(WindowListener listener) const;
  // Adds a webview at logical bounds; waits for the UI thread.
  Result<Webview> add_child(ChildWebview child, LogicalPosition position,
                            LogicalSize size) const;
  AppHandle app_handle() const { return app_; }

  Window(AppHandle app, std::string label, WindowId id)
      : app_(std::move(app)), label_(std::move(label)), id_(id) {}

 private:
  AppHandle app_;
  std::string label_;
  WindowId id_;
};

class Webview {
 public:
  const std::string& label() const { return label_; }
  Status navigate(const url::Url& url) const;
  Status show() const;
  Status hide() const;
  Status set_focus() const;
  Status set_position(LogicalPosition position) const;
  Status set_size(LogicalSize size) const;
  // Runs `script` in the page; its value is never read.
  Status eval(std::string script) const;
  // Runs `script` in the page's document from the shell's private script
  // world: the same DOM and history, but built-ins the page replaced are
  // the engine's own there. Its value is never read.
  Status eval_isolated(std::string script) const;
  AppHandle app_handle() const { return app_; }

  Webview(AppHandle app, std::string label, WebviewId id)
      : app_(std::move(app)), label_(std::move(label)), id_(id) {}

 private:
  AppHandle app_;
  std::string label_;
  WebviewId id_;
};

// Answers one page call exactly once, from any thread. Move-only; one that
// is destroyed unanswered rejects the call, so a page never waits forever.
class Reply {
 public:
  Reply() = default;
  // `backend` says which thread is the UI thread, where `sink` is answered.
  Reply(std::shared_ptr<Backend> backend, std::unique_ptr<ReplySink> sink);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  ~Reply();

  void resolve(const nlohmann::json& value);  // JSON null on success
  void reject(std::string message);
  bool pending() const { return sink_ != nullptr; }

 private:
  std::shared_ptr<Backend> backend_;
  std::unique_ptr<ReplySink> sink_;
};

// What the access policy resolved for a call.
struct AccessDecision {
  bool local = false;      // the caller is the local origin
  std::string origin;      // serialized origin of the calling document
  bool top_frame = true;   // false: the call came from a subframe
};

// One admitted page call, handed to the command handler on the UI thread.
struct Call {
  std::string name;
  // The JSON value the page sent as arguments, of any type ({} when it sent
  // none). Read it through args.h, never with throwing accessors.
  nlohmann::json args;
  Webview webview;
  Reply reply;
  AccessDecision access;
};

// Returns true when it handled (or took) the call; false leaves the call to
// the shell, which rejects it with "Command <name> not found".
using CommandHandler = std::function<bool(Call& call)>;

// Runs `command` with `call` on a worker of the async task runner and
// returns at once. The call is answered exactly once: by the command, or,
// when a JSON exception escapes it (page input read unchecked), with that
// exception's text. Other exceptions still stop the process.
void run_async(Call call, std::function<void(Call&)> command);
// Called once on the UI thread when the loop runs and the configured
// windows exist.
using StartupHook = std::function<Status(const AppHandle& app)>;

// A built application, ready to run.
class App {
 public:
  AppHandle handle() const { return AppHandle(core_); }
  // Runs the event loop on the calling thread, which becomes the UI thread:
  // once the loop runs, the configured windows are created and the start-up
  // hook is called. Returns when the last window has closed.
  void run();

  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  template <class T, class... Args>
  Builder& register_state(Args&&... args) {
    return register_state_erased(typeid(T), std::make_shared<T>(
                                        std::forward<Args>(args)...));
  }
  // The application's one handler of page commands.
  Builder& register_command_handler(CommandHandler handler);
  // Called once on the UI thread when the loop runs and the configured
  // windows exist.
  Builder& register_startup_hook(StartupHook hook);

  // Builds the application on the default backend and runs its event loop.
  // Ends the process with status 0 when the last window closes; comes back
  // only when the application cannot be built.
  Error run(AppContext context) && {
    return std::move(*this).run_on(std::move(context), make_default_backend());
  }
  // The same on a given backend.
  Error run_on(AppContext context, std::shared_ptr<Backend> backend) &&;

  // Builds the application on `backend` without running it: the backend is
  // ready, no window exists yet.
  Result<App> build(AppContext context, std::shared_ptr<Backend> backend) &&;

 private:
  Builder& register_state_erased(const std::type_info& type,
                                 std::shared_ptr<void> state);
  std::unique_ptr<Registrations> registrations_;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_APP_H_
