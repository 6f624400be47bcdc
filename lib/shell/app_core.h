#ifndef NUVE_SHELL_APP_CORE_H_
#define NUVE_SHELL_APP_CORE_H_

// The application behind every AppHandle. Internal to the shell.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/context.h"

namespace nuve::shell {

// Runs `command` with `call`; a JSON exception escaping it rejects the call
// with the exception's text instead of stopping the process.
void run_command_guarded(Call& call,
                         const std::function<void(Call&)>& command);

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  // Registered before build; read-only afterwards.
  std::map<std::type_index, std::shared_ptr<void>> states;
  CommandHandler handler;
  StartupHook startup_hook;
  AppContext context;
  std::shared_ptr<Backend> backend;
  std::optional<url::Url> local_origin;

  AppHandle handle() { return AppHandle(shared_from_this()); }

  // Makes the backend ready; on success the hooks point at this core.
  Status init_backend();
  // Creates the configured windows, then calls the start-up hook (UI thread).
  void on_ready();

  // Runs `fn` on the UI thread and waits for its answer; on the UI thread it
  // runs at once, so the UI thread never waits for itself.
  template <class R, class F>
  R call_on_ui(F fn) {
    if (backend->on_ui_thread()) return fn();
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> answer = promise->get_future();
    const bool queued = backend->post_to_ui(
        [promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
    if (!queued) return Error{"the event loop is not running"};
    return answer.get();
  }

  // Runs `fn` on the UI thread without waiting: at once on the UI thread
  // (its status is returned), else queued (ok unless it can't be queued).
  template <class F>
  Status request_on_ui(F fn) {
    if (backend->on_ui_thread()) return fn();
    const bool queued = backend->post_to_ui([fn = std::move(fn)]() mutable {
      (void)fn();
    });
    if (!queued) return Error{"the event loop is not running"};
    return {};
  }

  // Registry. Lookups may come from any thread; changes come from the UI
  // thread. `mu_` guards the two maps only and is never held across a call.
  struct WindowEntry {
    WindowId id = 0;
    std::string label;
  };
  struct WebviewEntry {
    WebviewId id = 0;
    std::string label;
    WindowId window = 0;
    std::string window_label;
  };
  std::optional<WindowEntry> find_window(std::string_view label) const;
  std::optional<WebviewEntry> find_webview(std::string_view label) const;
  std::optional<WebviewEntry> find_webview(WebviewId id) const;
  // Snapshots, in label order.
  std::vector<WindowEntry> list_windows() const;
  std::vector<WebviewEntry> list_webviews() const;

  // UI thread.
  Result<WindowId> create_window(const WindowConfig& config);
  // A webview whose ChildWebview has no new-window hook refuses new
  // windows, unless `own_popups`: then the shell's own answer applies
  // (new_window.h), as for a window's own webview.
  Result<WebviewId> create_webview(WindowId window, ChildWebview child,
                                   LogicalPosition position, LogicalSize size,
                                   bool own_popups = false);
  // The backend made a popup for a page of `opener`: registers it and
  // returns its label.
  std::string register_popup(WebviewId opener, WindowId window,
                             WebviewId webview);
  void add_window_listener(WindowId window, WindowListener listener);
  void dispatch_window_event(WindowId window, const WindowEvent& event);

  // Bridge (UI thread).
  void on_page_message(PageMessage message);
  // An answer, `[id,ok,value]` text, of a call of document `doc` that was
  // still running when its batch was answered.
  void on_late_answer(WebviewId webview, const std::string& doc,
                      std::string answer);
  void on_document_committed(WebviewId webview);
  // `payload_json` is JSON text, passed on to the pages as it is.
  Status emit(std::optional<std::string> target, std::string event,
              std::string_view payload_json);
  // Registers a page listener of document `doc` in `webview` (UI thread):
  // its id, or the rejection of `command` when the document has too many.
  Result<int64_t> add_event_listener(std::string_view command,
                                     WebviewId webview, std::string event,
                                     std::optional<std::string> target,
                                     int64_t handler, std::string doc);
  // Removes listener `id` if document `doc` registered it.
  void remove_event_listener(int64_t id, const std::string& doc);
  bool has_event_listeners(std::string_view event) const;
  // Delivers `event` to the listeners in the webviews of `window` that
  // listen for any target, the window's label or their own webview's.
  Status emit_to_window(WindowId window, const std::string& event,
                        std::string_view payload_json);

 private:
  const WindowConfig* window_config(std::string_view label) const;
  // What the backend asks about a new window from webview `label`: the
  // program's `hook`, or with none the shell's own answer, or, when
  // `own_popups` is false too, always kDeny.
  std::function<NewWindowAction(const NewWindowRequest&)> new_window_handler(
      std::string label, NewWindowHook hook, bool own_popups);
  // Closes the popups opened from the webviews `gone` (their window is
  // gone), and with them the popups those opened.
  void close_popups_of(const std::vector<std::string>& gone);
  // The serialized origin of `address`, the local origin included.
  std::string origin_of(const url::Url& address) const;
  struct Placement;
  // Judges and runs one call of a batch; `text` is the call's JSON text as
  // the page wrote it.
  void run_page_call(const PageMessage& message, const Placement& placement,
                     std::string_view text, Reply reply);
  // Answers the relay's wait for document `doc`'s late answers, now or
  // when one comes.
  void on_wait(WebviewId webview, const std::string& doc,
               std::unique_ptr<ReplySink> sink);
  // `body` is the call's JSON text as the page sent it.
  bool handle_shell_command(Call& call, const std::string& doc,
                            std::string_view body);
  struct EventListener;
  // Evaluates `event` in each document with a listener `hears` accepts.
  Status deliver(const std::string& event, std::string_view payload_json,
                 const std::function<bool(const EventListener&)>& hears);

  mutable std::mutex mu_;
  std::map<std::string, WindowEntry, std::less<>> windows_;
  std::map<std::string, WebviewEntry, std::less<>> webviews_;

  // UI thread only.
  std::map<WindowId, std::vector<WindowListener>> window_listeners_;
  struct EventListener {
    int64_t id = 0;
    WebviewId webview = 0;
    std::string event;
    std::optional<std::string> target;  // nullopt: any target
    int64_t handler = 0;
    std::string doc;  // the document that listens
  };
  std::vector<EventListener> event_listeners_;
  int64_t next_listener_id_ = 1;
  // Answers a document's calls gave after their batch was answered, kept
  // until its relay's wait takes them.
  struct Mailbox {
    size_t late = 0;      // calls of the document still running
    std::string answers;  // "[id,ok,value]" texts, comma-separated
    std::unique_ptr<ReplySink> waiting;
  };
  std::map<std::pair<WebviewId, std::string>, Mailbox> mailboxes_;
  // While a batch runs, what its calls emit is gathered here per listening
  // document, then delivered in one evaluation each.
  struct Deliveries {
    std::vector<std::pair<std::pair<WebviewId, std::string>, std::string>>
        documents;  // (webview, doc) and its "{...},{...}" messages
    // Adds `message` to the document's list, in order.
    void add(WebviewId webview, const std::string& doc,
             const std::string& message);
  };
  Deliveries* gathering_ = nullptr;
  // One evaluation per document; the first failure, if any.
  Status send_deliveries(const Deliveries& deliveries);
  void send_mail(Mailbox& box);
  // Open popups by label, each with the label of the webview that opened
  // it and its window.
  struct Popup {
    std::string opener;
    WindowId window = 0;
  };
  std::map<std::string, Popup, std::less<>> popups_;
  uint64_t popups_made_ = 0;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_APP_CORE_H_
