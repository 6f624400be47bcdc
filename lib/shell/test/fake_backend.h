#ifndef NUVE_SHELL_TEST_FAKE_BACKEND_H_
#define NUVE_SHELL_TEST_FAKE_BACKEND_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/port/backend.h"

namespace nuve::shell {

// The answer a fake page got for one call.
struct FakeAnswer {
  int answers = 0;  // more than one is a fault of the shell
  bool answered = false;
  bool ok = false;
  std::string value;  // JSON text, or the rejection message
};

// What a frame's relay stamps on a call besides the document's URL.
struct FakeFrame {
  std::optional<std::string> origin;  // unset: the URL's own origin
  bool top = true;
  std::vector<std::string> ancestors;  // nearest first
  // The document's token; unset: the call's "doc" member if it has one,
  // else "".
  std::optional<std::string> doc;
};

// A backend without a toolkit: it keeps windows and webviews as plain
// records, logs every request, and answers queries from what the test set.
// The thread that calls init() is its UI thread; posted tasks wait in a
// queue until that thread pumps them.
class FakeBackend : public Backend {
 public:
  FakeBackend();
  ~FakeBackend() override;

  // ---- test controls (any thread unless noted) ----
  void set_inner_size(std::string_view window, PhysicalSize size);
  void fail_inner_size(std::string_view window, std::string message);
  void set_scale_factor(std::string_view window, double scale);
  void fail_scale_factor(std::string_view window, std::string message);
  // What window_geometry and window_state answer for `window`; at first,
  // what its configuration asked for, with no positions and no focus.
  void set_window_geometry(std::string_view window, WindowGeometry geometry);
  void set_window_state(std::string_view window, WindowState state);
  // The display's monitors (none at first), the one `window` is on, and the
  // pointer's position (unknown at first).
  void set_monitors(std::vector<Monitor> monitors);
  void set_window_monitor(std::string_view window,
                          std::optional<Monitor> monitor);
  void set_cursor_position(std::optional<PhysicalPosition> position);
  // Requests whose log entry starts with `prefix` fail with `message`.
  void fail_requests(std::string prefix, std::string message);

  // Spawned tasks run at once on the spawning thread instead of a worker:
  // on the UI thread, every request they make is then carried out (and
  // can fail) before it returns.
  void run_tasks_inline(bool inline_tasks);

  // Called with each request's log entry as it is made, outside the fake's
  // lock, on the thread that makes it. Set before the requests start.
  void set_request_observer(std::function<void(const std::string&)> observer);

  // Every request made of the backend, in order, e.g.
  // "set_position(main,0,0)", "set_size(browser,1024,530)".
  std::vector<std::string> log() const;
  void clear_log();

  std::optional<LogicalRect> bounds_of(std::string_view webview) const;
  // How many live webviews carry `label` (labels must stay unique).
  size_t webviews_labelled(std::string_view label) const;
  bool visible(std::string_view webview) const;
  // Whether `webview` was made with the in-app browser's context menu.
  bool browser_menu(std::string_view webview) const;
  // What `webview` was made to show when its page's process dies.
  std::optional<AfterCrash> after_crash(std::string_view webview) const;

  // UI thread: runs queued tasks until none is left. Delayed tasks wait for
  // advance_time.
  size_t pump();
  // UI thread: the fake's clock moves on by `by`; the delayed tasks whose
  // time has come run in the order of their times, then the queue is
  // pumped. It starts at 0 and moves only so.
  void advance_time(std::chrono::milliseconds by);
  // How many tasks threads other than the UI thread have posted to it.
  size_t posted_by_other_threads() const;
  // UI thread: pumps until every spawned task has finished.
  void wait_for_tasks();

  // UI thread: closes every window as a user would, with its webviews.
  // Listeners and hooks hold application handles, so this is also what
  // lets a test's application go away.
  void close_all_windows();
  // UI thread: delivers a notification of `window`.
  void fire_window_event(std::string_view window, const WindowEvent& event);
  // UI thread: the main frame of `webview` is about to go to `url`; returns
  // whether the navigation may go ahead.
  bool start_navigation(std::string_view webview, std::string_view url);
  // UI thread: the engine reports what `webview`'s main frame shows.
  void report_page_state(std::string_view webview, const PageState& state);
  // UI thread: the main frame of `webview` is about to navigate as
  // `request` says, from the address it committed last (commit()). Like
  // the real backend, it carries out the answer: kOpenExternal calls
  // open_external.
  NavigationVerdict decide_navigation(std::string_view webview,
                                      NavigationRequest request);
  // UI thread: a page in `webview` asks for a new window. Like the real
  // backend, it carries out the answer: kLoadHere queues a navigation of
  // `webview` to the address, kOpenExternal calls open_external, kPopup
  // opens a popup window (logged as "popup(<label>,<url>)").
  NewWindowAction request_new_window(std::string_view webview,
                                     const NewWindowRequest& request);
  // UI thread: the user, or the page's window.close(), closes `window`.
  void close_window_by_user(std::string_view window);
  using Frame = FakeFrame;
  // UI thread: a page in `webview` at `document_url` makes the call `body`
  // ({"cmd": ..., "args": ...}), as the page API and the relay would: the
  // fake gives it an id in front, posts it alone and hands the answer over
  // when the batch reply or a later wait brings it. A body that is no
  // object is posted as it is (a page's hand-made message); a refusal of
  // the whole message answers the call.
  std::shared_ptr<FakeAnswer> page_call(std::string_view webview,
                                        std::string body,
                                        std::string document_url,
                                        Frame frame = {});
  // UI thread: several calls posted as one batch, answered each by its id.
  std::vector<std::shared_ptr<FakeAnswer>> page_batch(
      std::string_view webview, const std::vector<std::string>& bodies,
      std::string document_url, Frame frame = {});
  // UI thread: `text` posted as a relay's message exactly as given, stamps
  // and all (a broken or hand-made message). The answer holds the reply
  // text, or the refusal of the whole message.
  std::shared_ptr<FakeAnswer> post_text(std::string_view webview,
                                        std::string text);
  // Replies to posted messages that were not of the form the relay reads:
  // [late, [id, 0 or 1, value], ...], late a count.
  size_t malformed_replies() const;
  // The address of the document `webview` committed last.
  void commit(std::string_view webview, std::string url);

  // ---- Backend ----
  Status init(const AppContext& context, BackendHooks hooks) override;
  void run(std::function<void()> on_ready) override;
  bool on_ui_thread() const override;
  bool post_to_ui(std::function<void()> task) override;
  bool post_to_ui_after(std::chrono::milliseconds delay,
                        std::function<void()> task) override;
  void spawn_task(std::function<void()> task) override;
  std::string local_origin() const override { return "nuve://localhost"; }
  Result<WindowId> create_window(const WindowConfig& config,
                                 const Icon& icon) override;
  Result<PhysicalSize> inner_size(WindowId window) override;
  Result<double> scale_factor(WindowId window) override;
  Status close_window(WindowId window) override;
  Status open_external(const std::string& url) override;
  Result<WebviewId> create_webview(WindowId window,
                                   const WindowConfig& settings,
                                   WebviewSpec spec) override;
  Status navigate(WebviewId webview, const std::string& url) override;
  Status set_visible(WebviewId webview, bool visible) override;
  Status focus(WebviewId webview) override;
  Status set_position(WebviewId webview, LogicalPosition position) override;
  Status set_size(WebviewId webview, LogicalSize size) override;
  Result<WindowGeometry> window_geometry(WindowId window) override;
  Result<WindowState> window_state(WindowId window) override;
  Status toggle_maximize(WindowId window) override;
  std::vector<Monitor> monitors() override;
  Result<std::optional<Monitor>> window_monitor(WindowId window) override;
  std::optional<PhysicalPosition> cursor_position() override;
  Result<LogicalRect> webview_bounds(WebviewId webview) override;
  Status toggle_devtools(WebviewId webview) override;
  Status evaluate_script(WebviewId webview, const std::string& script,
                         ScriptWorld world) override;
  // Logged as "set_badge(none)", "set_badge(flag)" or "set_badge(<count>)".
  Status set_badge(const AppBadge& badge) override;
  StorageState storage_state() const override { return storage_.state(); }
  // The data folder's problems: a test raises them as the platform would
  // (UI thread); the shell hears each change.
  StorageReport& storage() { return storage_; }
  // The site origins the shell handed over at init (UI thread).
  const std::vector<std::string>& site_origins() const {
    return hooks_.site_origins;
  }

 private:
  struct FakeWindow {
    std::string label;
    std::optional<PhysicalSize> size;
    std::string size_error;
    std::optional<double> scale;
    std::string scale_error;
    std::optional<WindowGeometry> geometry;
    std::optional<WindowState> state;
    std::optional<std::optional<Monitor>> monitor;
  };
  struct FakeWebview {
    std::string label;
    WindowId window = 0;
    LogicalRect bounds;
    bool visible = true;
    std::string committed;
    WebviewHooks hooks;
  };
  // Forgets `window` and its webviews, then reports it destroyed.
  void destroy_window(WindowId window);

  // Logs "<name>(<label>)" and answers from the window's `value`, or its
  // `error` (when the query has one) when that is set.
  template <class T>
  Result<T> window_query(WindowId window, const char* name,
                         std::optional<T> FakeWindow::*value,
                         std::string FakeWindow::*error = nullptr);
  template <class Describe, class Apply>
  Status webview_request(WebviewId webview, Describe describe, Apply apply);
  // Logs `entry` and returns the failure set for it, if any. Locks mu_.
  Status record(std::string entry);
  // Logs "<name>(<label>)" for `window`, as record() does; an error when
  // there is no such window.
  Status record_window(WindowId window, std::string_view name);
  FakeWindow* window_by_label(std::string_view label);
  FakeWebview* webview_by_label(std::string_view label);
  // `read` of the webview labelled `label`, or `otherwise` when none is.
  template <class T, class Read>
  T read_webview(std::string_view label, Read read, T otherwise) const;
  std::optional<WebviewId> webview_id(std::string_view label) const;

  mutable std::mutex mu_;  // guards everything below but the hooks
  std::condition_variable tasks_changed_;
  std::thread::id ui_thread_;
  BackendHooks hooks_;
  StorageReport storage_;
  std::deque<std::function<void()>> queue_;
  // Delayed tasks by due time (then by order of posting).
  std::multimap<std::chrono::milliseconds, std::function<void()>> timers_;
  std::chrono::milliseconds now_{0};
  std::vector<std::thread> workers_;
  size_t running_tasks_ = 0;
  size_t posted_by_other_threads_ = 0;
  bool inline_tasks_ = false;
  std::map<WindowId, FakeWindow> windows_;
  std::map<WebviewId, FakeWebview> webviews_;
  std::vector<Monitor> monitors_;
  std::optional<PhysicalPosition> cursor_;
  std::map<std::string, std::string> failures_;
  std::function<void(const std::string&)> observer_;  // prefix -> message
  std::vector<std::string> log_;
  uint64_t next_id_ = 1;

  // The fake relay (UI thread): calls by id, until their document goes.
  friend class FakeMessageSink;
  struct PostedCall {
    WebviewId webview = 0;
    std::shared_ptr<FakeAnswer> answer;
  };
  std::shared_ptr<FakeAnswer> post_calls(std::string_view webview,
                                         std::vector<std::string> bodies,
                                         std::string document_url, Frame frame,
                                         std::vector<std::shared_ptr<FakeAnswer>>* out);
  void post_message(WebviewId webview, std::string body, std::string doc,
                    const std::string& document_url, const Frame& frame,
                    std::vector<int64_t> ids);
  void take_answers(WebviewId webview, const std::string& doc,
                    const std::string& document_url, const Frame& frame,
                    const std::string& text);
  std::map<int64_t, PostedCall> posted_calls_;
  std::set<std::pair<WebviewId, std::string>> waiting_;
  int64_t next_call_id_ = 1;
  size_t malformed_replies_ = 0;
};

// Builds `builder`'s application on `backend` and runs it, as the program
// does: the fake's loop creates the configured windows, calls the start-up
// hook and returns (the test pumps from then on). The running
// application's handle, or why it could not be built.
Result<AppHandle> run_app(Builder builder, AppContext context,
                          std::shared_ptr<FakeBackend> backend);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_TEST_FAKE_BACKEND_H_
