/*
 * Simulates windows and webviews in memory, so an app can run without a display and a test can
 * script and inspect it. Requests coming from the app go through record(), which writes them as
 * text to a log and can fail them by prefix, before the stored window or webview changes. Events
 * go the other way: test methods look up a hook by label and call it as an engine would. UI tasks
 * wait in a queue until pump() runs them, and timers follow a fake clock that advance_time()
 * moves. mu_ guards the shared maps and queues; hooks and tasks run with it released, so they can
 * call back in. init() has to come first, since it stores the hooks and the UI thread.
 */
#include "shell/test/fake_backend.h"

#include "shell/json_text.h"
#include "shell/port/wire.h"
#include "url/url.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <utility>

namespace nuve::shell {
namespace {

// Formats a coordinate for log entries with up to ten significant digits and no trailing zeros, so
// 800.0 becomes "800" and 0.5 stays "0.5". Tests compare these strings, so a change of format
// changes the expected log entries.
std::string num(double value) {
  std::ostringstream out;
  out.precision(10);
  out << value;
  return out.str();
}

// Counts as well as stores: a second answer to the same call overwrites the value but leaves
// `answers` at 2, which lets a test notice a duplicate.
void set_answer(FakeAnswer& answer, bool ok, std::string value) {
  ++answer.answers;
  answer.answered = true;
  answer.ok = ok;
  answer.value = std::move(value);
}

}  // namespace

FakeBackend::FakeBackend() = default;

// Workers use the lock, the counter and the condition variable of this object when they finish, so
// they are joined before those members go away.
FakeBackend::~FakeBackend() {
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void FakeBackend::set_inner_size(std::string_view window, PhysicalSize size) {
  std::lock_guard lock(mu_);
  if (FakeWindow* w = window_by_label(window)) {
    w->size = size;
    // Giving a size also ends a failure set by fail_inner_size(), because window_query() looks at
    // the error text before the value.
    w->size_error.clear();
  }
}

// The stored size is kept; a non-empty message just takes precedence over it. An empty message
// means no failure to window_query().
void FakeBackend::fail_inner_size(std::string_view window,
                                  std::string message) {
  std::lock_guard lock(mu_);
  if (FakeWindow* w = window_by_label(window)) w->size_error = message;
}

void FakeBackend::set_scale_factor(std::string_view window, double scale) {
  std::lock_guard lock(mu_);
  if (FakeWindow* w = window_by_label(window)) {
    w->scale = scale;
    w->scale_error.clear();
  }
}

void FakeBackend::fail_scale_factor(std::string_view window,
                                    std::string message) {
  std::lock_guard lock(mu_);
  if (FakeWindow* w = window_by_label(window)) w->scale_error = message;
}

void FakeBackend::set_window_geometry(std::string_view window,
                                      WindowGeometry geometry) {
  std::lock_guard lock(mu_);
  if (FakeWindow* w = window_by_label(window)) w->geometry = geometry;
}

void FakeBackend::set_window_state(std::string_view window,
                                   WindowState state) {
  std::lock_guard lock(mu_);
  if (FakeWindow* w = window_by_label(window)) w->state = std::move(state);
}

void FakeBackend::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mu_);
  monitors_ = std::move(monitors);
}

void FakeBackend::set_window_monitor(std::string_view window,
                                     std::optional<Monitor> monitor) {
  std::lock_guard lock(mu_);
  if (FakeWindow* w = window_by_label(window)) w->monitor = std::move(monitor);
}

void FakeBackend::set_cursor_position(
    std::optional<PhysicalPosition> position) {
  std::lock_guard lock(mu_);
  cursor_ = position;
}

// Failures are kept by prefix of the log entry, so the prefix decides how narrow they are:
// "set_size(" hits that request for any webview, "set_size(main," only the one labelled main. A
// second call with the same prefix replaces the message.
void FakeBackend::fail_requests(std::string prefix, std::string message) {
  std::lock_guard lock(mu_);
  failures_[std::move(prefix)] = std::move(message);
}

std::vector<std::string> FakeBackend::log() const {
  std::lock_guard lock(mu_);
  return log_;
}

void FakeBackend::clear_log() {
  std::lock_guard lock(mu_);
  log_.clear();
}

// Finds the first webview with this label and returns what `read` makes of it, or `otherwise` if
// there is none. `read` runs while mu_ is held, so it must not call methods that lock; the result
// is returned by value and stays usable after the lock is gone.
template <class T, class Read>
T FakeBackend::read_webview(std::string_view label, Read read,
                            T otherwise) const {
  std::lock_guard lock(mu_);
  for (const auto& [id, view] : webviews_) {
    if (view.label == label) return read(view);
  }
  return otherwise;
}

std::optional<LogicalRect> FakeBackend::bounds_of(
    std::string_view webview) const {
  return read_webview(
      webview,
      [](const FakeWebview& view) -> std::optional<LogicalRect> {
        return view.bounds;
      },
      std::optional<LogicalRect>());
}

// Goes through the whole map instead of stopping at the first match as the other lookups do, so a
// label used twice shows up as 2.
size_t FakeBackend::webviews_labelled(std::string_view label) const {
  std::lock_guard lock(mu_);
  size_t count = 0;
  for (const auto& [id, view] : webviews_) count += view.label == label;
  return count;
}

bool FakeBackend::visible(std::string_view webview) const {
  return read_webview(
      webview, [](const FakeWebview& view) { return view.visible; }, false);
}

bool FakeBackend::browser_menu(std::string_view webview) const {
  return read_webview(
      webview, [](const FakeWebview& view) { return view.hooks.browser_menu; },
      false);
}

std::optional<AfterCrash> FakeBackend::after_crash(
    std::string_view webview) const {
  return read_webview(
      webview,
      [](const FakeWebview& view) -> std::optional<AfterCrash> {
        return view.hooks.after_crash;
      },
      std::optional<AfterCrash>());
}

// Runs queued tasks until the queue is empty and returns how many ran. Tasks posted by a running
// task are taken in the same call and counted too. Timers are left alone; they need
// advance_time().
size_t FakeBackend::pump() {
  size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // The lock is released before the task runs, since a task may post another one or make
    // requests that take mu_.
    task();
    ++ran;
  }
}

// Runs the timers that fall due in order, setting the clock to each one's due time first. With the
// clock at 0 and timers at 100 and 250, advancing by 200 runs the first at 100, stops at the
// second and leaves the clock at 200. If the first task sets a timer of 50, that one is due at 150
// and runs in the same call.
void FakeBackend::advance_time(std::chrono::milliseconds by) {
  const std::chrono::milliseconds until = now_ + by;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mu_);
      auto due = timers_.begin();
      if (due == timers_.end() || due->first > until) break;
      now_ = due->first;
      task = std::move(due->second);
      timers_.erase(due);
    }
    task();
    // UI tasks posted by the timer run before the next timer, while the clock still shows the time
    // at which they were posted.
    pump();
  }
  std::lock_guard lock(mu_);
  now_ = until;
}

size_t FakeBackend::posted_by_other_threads() const {
  std::lock_guard lock(mu_);
  return posted_by_other_threads_;
}

// Alternates between running UI tasks and sleeping until a worker finishes or something is queued.
// Both have to be watched: a worker may be waiting for a task it posted to the UI queue, so
// waiting for the workers alone could block for good.
void FakeBackend::wait_for_tasks() {
  for (;;) {
    pump();
    std::unique_lock lock(mu_);
    if (running_tasks_ == 0 && queue_.empty()) break;
    tasks_changed_.wait(lock, [this] {
      return running_tasks_ == 0 || !queue_.empty();
    });
  }
  pump();
}

void FakeBackend::close_all_windows() {
  // The ids are copied first because destroy_window() erases from windows_ and calls a hook that
  // may erase more. An id that is already gone by its turn is ignored there.
  std::vector<WindowId> windows;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, window] : windows_) windows.push_back(id);
  }
  // Closing one may close others (popups go with their opener's window).
  for (WindowId id : windows) destroy_window(id);
  pump();
}

void FakeBackend::destroy_window(WindowId id) {
  {
    // Declared before the lock guard so that it is destroyed after it: locals go in reverse order.
    // The webviews' hooks may own objects whose destructors call back into this backend, which
    // would block on mu_ if it were still held.
    std::map<WebviewId, FakeWebview> gone;  // dropped outside the lock
    std::lock_guard lock(mu_);
    // A window that is already gone ends here, so kDestroyed is reported once per window however
    // often it is closed.
    if (windows_.erase(id) == 0) return;
    std::erase_if(webviews_, [&](auto& item) {
      if (item.second.window != id) return false;
      gone.emplace(item.first, std::move(item.second));
      return true;
    });
  }
  WindowEvent destroyed;
  destroyed.kind = WindowEvent::Kind::kDestroyed;
  if (hooks_.on_window_event) hooks_.on_window_event(id, destroyed);
}

// Closes the window without a log entry, as the app did not ask for it; close_window() is the
// logged way. The hook sees the same kDestroyed event from both.
void FakeBackend::close_window_by_user(std::string_view window) {
  std::optional<WindowId> id;
  {
    std::lock_guard lock(mu_);
    for (const auto& [wid, w] : windows_) {
      if (w.label == window) id = wid;
    }
  }
  if (id) destroy_window(*id);
}

// Logs a request about a window by its label, for example "inner_size(main)". An unknown id gives
// an error and no log entry. The label is copied out and the lock dropped because record() takes
// mu_ itself.
Status FakeBackend::record_window(WindowId window, std::string_view name) {
  std::string label;
  {
    std::lock_guard lock(mu_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return Error{"window not found"};
    label = it->second.label;
  }
  return record(std::string(name) + "(" + label + ")");
}

Status FakeBackend::close_window(WindowId window) {
  // A Status tests true on success, so `!failed` is the branch for a refused request; the window
  // then stays open.
  if (Status failed = record_window(window, "close_window"); !failed) {
    return failed;
  }
  destroy_window(window);
  return {};
}

Status FakeBackend::open_external(const std::string& url) {
  return record("open_external(" + url + ")");
}

void FakeBackend::fire_window_event(std::string_view window,
                                    const WindowEvent& event) {
  std::optional<WindowId> id;
  {
    std::lock_guard lock(mu_);
    for (const auto& [wid, w] : windows_) {
      if (w.label == window) id = wid;
    }
    if (id && event.kind == WindowEvent::Kind::kResized) {
      // The stored size changes before the hook runs, so a handler that asks for inner_size() gets
      // the size named in the event.
      windows_[*id].size = event.size;
    }
  }
  if (id && hooks_.on_window_event) hooks_.on_window_event(*id, event);
}

bool FakeBackend::start_navigation(std::string_view webview,
                                   std::string_view url) {
  // The hook is copied under the lock and called after it is released. The copy keeps the callable
  // alive even if the hook closes its own webview.
  std::function<bool(std::string_view)> hook;
  {
    std::lock_guard lock(mu_);
    if (FakeWebview* view = webview_by_label(webview)) {
      hook = view->hooks.on_navigation;
    }
  }
  // Without a hook, or with an unknown label, the navigation is let through.
  return hook ? hook(url) : true;
}

void FakeBackend::report_page_state(std::string_view webview,
                                    const PageState& state) {
  std::function<void(const PageState&)> hook;
  {
    std::lock_guard lock(mu_);
    if (FakeWebview* view = webview_by_label(webview)) {
      hook = view->hooks.on_page_state;
    }
  }
  if (hook) hook(state);
}

NavigationVerdict FakeBackend::decide_navigation(std::string_view webview,
                                                NavigationRequest request) {
  std::function<NavigationVerdict(const NavigationRequest&)> hook;
  {
    std::lock_guard lock(mu_);
    if (FakeWebview* view = webview_by_label(webview)) {
      hook = view->hooks.decide_navigation;
      // The starting page comes from the last commit() of this webview, so whatever the test put
      // in `from` is replaced.
      request.from = view->committed;
    }
  }
  const NavigationVerdict verdict =
      hook ? hook(request) : NavigationVerdict::kAllow;
  if (verdict == NavigationVerdict::kOpenExternal)
    (void)open_external(request.url);
  return verdict;
}

// Asks the webview's hook and then carries out its decision. An unknown webview has no hook and so
// ends in kDeny, which is why the other cases can use *id.
NewWindowAction FakeBackend::request_new_window(
    std::string_view webview, const NewWindowRequest& request) {
  std::function<NewWindowAction(const NewWindowRequest&)> hook;
  std::optional<WebviewId> id;
  {
    std::lock_guard lock(mu_);
    id = webview_id(webview);
    if (id) hook = webviews_[*id].hooks.on_new_window;
  }
  const NewWindowAction action = hook ? hook(request) : NewWindowAction::kDeny;
  switch (action) {
    case NewWindowAction::kDeny:
      break;
    case NewWindowAction::kLoadHere:
      // Queued instead of done at once, so the navigation shows up in the log only after the next
      // pump().
      post_to_ui([this, id = *id, url = request.url] {
        (void)navigate(id, url);
      });
      break;
    case NewWindowAction::kOpenExternal:
      (void)open_external(request.url);
      break;
    case NewWindowAction::kPopup: {
      WindowId window = 0;
      WebviewId view = 0;
      {
        std::lock_guard lock(mu_);
        window = next_id_++;
        view = next_id_++;
        // Window and webview are entered before on_popup_opened is called, because the hook is
        // given their ids and may use them. The label is known only from the spec it returns, so
        // it is filled in afterwards under a second lock.
        windows_[window];
        webviews_[view].window = window;
      }
      PopupSpec spec;
      if (hooks_.on_popup_opened) {
        spec = hooks_.on_popup_opened(*id, window, view);
      }
      {
        std::lock_guard lock(mu_);
        windows_[window].label = spec.label;
        webviews_[view].label = spec.label;
        webviews_[view].hooks.on_new_window = std::move(spec.on_new_window);
      }
      (void)record("popup(" + spec.label + "," + request.url + ")");
      break;
    }
  }
  return action;
}

// A posted message's reply, read as the relay reads it.
class FakeMessageSink : public ReplySink {
 public:
  // The sink holds a plain pointer, so the backend has to outlive replies still on their way. The
  // document's URL and frame are kept because take_answers() may have to post a follow-up in the
  // name of the same document.
  FakeMessageSink(FakeBackend* backend, WebviewId webview, std::string doc,
                  std::string document_url, FakeFrame frame,
                  std::vector<int64_t> ids)
      : backend_(backend),
        webview_(webview),
        doc_(std::move(doc)),
        document_url_(std::move(document_url)),
        frame_(std::move(frame)),
        ids_(std::move(ids)) {}
  void resolve(std::string json) override {
    backend_->take_answers(webview_, doc_, document_url_, frame_, json);
  }
  // The relay answers every call of a refused message with the refusal.
  void reject(std::string message) override {
    // A follow-up message that only waits for answers carries no ids, so refusing it changes no
    // answer.
    for (int64_t id : ids_) {
      auto found = backend_->posted_calls_.find(id);
      if (found != backend_->posted_calls_.end()) {
        set_answer(*found->second.answer, false, message);
      }
    }
  }

 private:
  FakeBackend* backend_;
  WebviewId webview_;
  std::string doc_;
  std::string document_url_;
  FakeFrame frame_;
  std::vector<int64_t> ids_;
};

std::shared_ptr<FakeAnswer> FakeBackend::page_call(std::string_view webview,
                                                   std::string body,
                                                   std::string document_url,
                                                   Frame frame) {
  return post_calls(webview, {std::move(body)}, std::move(document_url),
                    std::move(frame), nullptr);
}

std::vector<std::shared_ptr<FakeAnswer>> FakeBackend::page_batch(
    std::string_view webview, const std::vector<std::string>& bodies,
    std::string document_url, Frame frame) {
  std::vector<std::shared_ptr<FakeAnswer>> answers;
  post_calls(webview, bodies, std::move(document_url), std::move(frame),
             &answers);
  return answers;
}

// Posts calls as one message from a page and returns the first call's answer; `out`, if given,
// receives all of them in order. The answers are filled in later, or before this returns if the
// app replies at once. An empty list still posts an empty message and returns null.
std::shared_ptr<FakeAnswer> FakeBackend::post_calls(
    std::string_view webview, std::vector<std::string> bodies,
    std::string document_url, Frame frame,
    std::vector<std::shared_ptr<FakeAnswer>>* out) {
  std::optional<WebviewId> id;
  {
    std::lock_guard lock(mu_);
    id = webview_id(webview);
  }
  // The document id comes from the frame if it names one, otherwise from the "doc" string of the
  // first body. Parsing is done without exceptions, so a deliberately broken body just leaves the
  // id empty.
  std::string doc;
  if (frame.doc) {
    doc = *frame.doc;
  } else if (!bodies.empty()) {
    const nlohmann::json parsed =
        nlohmann::json::parse(bodies.front(), nullptr, false);
    if (parsed.is_object() && parsed.contains("doc") && parsed["doc"].is_string())
      doc = parsed["doc"].get<std::string>();
  }
  std::vector<int64_t> ids;
  std::string posted;
  std::shared_ptr<FakeAnswer> first;
  for (std::string& body : bodies) {
    const int64_t call_id = next_call_id_++;
    auto answer = std::make_shared<FakeAnswer>();
    // Registered before the message is posted, since the reply may arrive during post_message()
    // and looks its call up here. An unknown webview is stored as 0.
    posted_calls_[call_id] = PostedCall{id.value_or(0), answer};
    ids.push_back(call_id);
    if (!first) first = answer;
    if (out) out->push_back(answer);
    std::string text = body;
    // Puts the call id in front of the body's own fields: with id 7, {"cmd":"x"} becomes
    // {"id":7,"cmd":"x"}, and {} becomes {"id":7} without a comma. A body that does not start with
    // a brace is sent unchanged, so tests can post malformed calls.
    if (body.starts_with('{')) {
      text = "{\"id\":" + std::to_string(call_id) +
             (body.size() > 1 && body[1] != '}' ? "," : "") + body.substr(1);
    }
    // Two or more bodies are joined into a JSON array, "[a,b]"; a single one is sent bare.
    if (bodies.size() > 1) posted += posted.empty() ? "[" : ",";
    posted += text;
  }
  if (bodies.size() > 1) posted += "]";
  post_message(id.value_or(0), std::move(posted), std::move(doc), document_url,
               frame, std::move(ids));
  return first;
}

void FakeBackend::post_message(WebviewId webview, std::string body,
                               std::string doc, const std::string& document_url,
                               const Frame& frame, std::vector<int64_t> ids) {
  PostedMessage message;
  message.webview = webview;
  {
    std::lock_guard lock(mu_);
    auto found = webviews_.find(webview);
    if (found != webviews_.end()) message.committed_url = found->second.committed;
  }
  // Stamped and written as the relay would.
  wire::Stamps stamps;
  stamps.document_url = document_url;
  // An origin given by the test wins, even if it does not fit the URL. Next come local pages,
  // stamped with local_origin() itself, then the origin parsed from the URL. If the URL does not
  // parse, the origin is left unset.
  if (frame.origin) {
    stamps.document_origin = *frame.origin;
  } else if (document_url.starts_with(local_origin())) {
    stamps.document_origin = local_origin();
  } else if (auto parsed = url::parse(document_url)) {
    stamps.document_origin = parsed->origin();
  }
  stamps.top_frame = frame.top;
  stamps.ancestor_origins = frame.ancestors;
  stamps.doc.text = doc;
  message.text = wire::write_message(stamps, body);
  message.reply = std::make_unique<FakeMessageSink>(
      this, webview, std::move(doc), document_url, frame, std::move(ids));
  // May call the sink before it returns, so the bookkeeping of the calls has to be complete by
  // now.
  hooks_.on_page_message(std::move(message));
}

// Hands the answers in a reply to the calls they belong to. A reply that cannot be read counts as
// one malformed reply; in a readable one the malformed parts are added up and the rest is still
// used.
void FakeBackend::take_answers(WebviewId webview, const std::string& doc,
                               const std::string& document_url,
                               const Frame& frame, const std::string& text) {
  const std::optional<wire::Answers> reply = wire::read_answers(text);
  if (!reply) {
    ++malformed_replies_;
    return;
  }
  malformed_replies_ += reply->malformed;
  for (const wire::Answer& answer : reply->answers) {
    auto found = posted_calls_.find(answer.id);
    // The call's document may have been replaced by commit(), which forgets its calls; such an
    // answer is dropped.
    if (found == posted_calls_.end()) continue;
    set_answer(*found->second.answer, answer.ok, answer.value);
  }
  // Calls still running: one wait at a time fetches their answers.
  const auto key = std::make_pair(webview, doc);
  // If a batch of three gets two answers and one late, a single follow-up is queued for that
  // webview and document. Further replies with late calls add none while it is pending.
  if (reply->late == 0 || waiting_.contains(key)) return;
  waiting_.insert(key);
  post_to_ui([this, key, document_url, frame] {
    // Cleared before posting, because the reply to this message may report late calls again and
    // has to be able to queue the next wait.
    waiting_.erase(key);
    post_message(key.first, "", key.second, document_url, frame, {});
  });
}

namespace {

// Takes the one answer of a message posted as text.
class TextSink final : public ReplySink {
 public:
  TextSink(std::shared_ptr<FakeAnswer> answer, size_t* malformed)
      : answer_(std::move(answer)), malformed_(malformed) {}
  void resolve(std::string json) override {
    // Read before the text is moved into the answer. A reply that is not in the expected form is
    // counted, yet the answer still holds it as successful text for the test to look at.
    if (!wire::read_answers(json)) ++*malformed_;
    set_answer(*answer_, true, std::move(json));
  }
  void reject(std::string message) override {
    set_answer(*answer_, false, std::move(message));
  }

 private:
  std::shared_ptr<FakeAnswer> answer_;
  size_t* malformed_;
};

}  // namespace

// Posts the text exactly as given, without the stamps post_message() adds, so tests can send
// messages no relay would write.
std::shared_ptr<FakeAnswer> FakeBackend::post_text(std::string_view webview,
                                                   std::string text) {
  PostedMessage message;
  {
    std::lock_guard lock(mu_);
    message.webview = webview_id(webview).value_or(0);
    auto found = webviews_.find(message.webview);
    if (found != webviews_.end()) message.committed_url = found->second.committed;
  }
  message.text = std::move(text);
  auto answer = std::make_shared<FakeAnswer>();
  // The sink counts through a pointer to this backend's member, so it must not be used after the
  // backend is gone.
  message.reply = std::make_unique<TextSink>(answer, &malformed_replies_);
  hooks_.on_page_message(std::move(message));
  return answer;
}

size_t FakeBackend::malformed_replies() const { return malformed_replies_; }

// Makes `url` the webview's current page. Its outstanding calls are forgotten before
// on_document_gone runs, so answers the hook sets off no longer reach the old page's FakeAnswer
// objects.
void FakeBackend::commit(std::string_view webview, std::string url) {
  std::optional<WebviewId> id;
  {
    std::lock_guard lock(mu_);
    id = webview_id(webview);
    if (id) webviews_[*id].committed = std::move(url);
  }
  // Calls of the documents that went are answered no more.
  std::erase_if(posted_calls_,
                [&](const auto& item) { return id && item.second.webview == *id; });
  if (id && hooks_.on_document_gone) hooks_.on_document_gone(*id);
}

// ---- Backend ----------------------------------------------------------------

Status FakeBackend::init(const AppContext&, BackendHooks hooks) {
  std::lock_guard lock(mu_);
  // Whichever thread calls init() counts as the UI thread from then on, for on_ui_thread() and for
  // the count of tasks posted from elsewhere.
  ui_thread_ = std::this_thread::get_id();
  hooks_ = std::move(hooks);
  storage_.on_change([this](const StorageState& state) {
    if (hooks_.on_storage_changed) hooks_.on_storage_changed(state);
  });
  return {};
}

// Returns as soon as the queue is empty instead of staying in an event loop; the test then drives
// the app with pump() and advance_time().
void FakeBackend::run(std::function<void()> on_ready) {
  on_ready();
  pump();
}

bool FakeBackend::on_ui_thread() const {
  std::lock_guard lock(mu_);
  return std::this_thread::get_id() == ui_thread_;
}

bool FakeBackend::post_to_ui(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (std::this_thread::get_id() != ui_thread_) ++posted_by_other_threads_;
    queue_.push_back(std::move(task));
  }
  // Wakes wait_for_tasks(), which runs the new task on its own thread.
  tasks_changed_.notify_all();
  return true;
}

// The delay counts from the fake clock, so real time passing never fires the task. Even a delay of
// zero waits for the next advance_time().
bool FakeBackend::post_to_ui_after(std::chrono::milliseconds delay,
                                   std::function<void()> task) {
  std::lock_guard lock(mu_);
  timers_.emplace(now_ + delay, std::move(task));
  return true;
}

void FakeBackend::run_tasks_inline(bool inline_tasks) {
  std::lock_guard lock(mu_);
  inline_tasks_ = inline_tasks;
}

void FakeBackend::spawn_task(std::function<void()> task) {
  bool inline_task = false;
  {
    std::lock_guard lock(mu_);
    inline_task = inline_tasks_;
  }
  // Inline tasks run on the caller's thread with the lock released and are finished on return, so
  // they are not counted in running_tasks_.
  if (inline_task) return task();
  std::lock_guard lock(mu_);
  // Counted before the thread starts; otherwise wait_for_tasks() could see zero running tasks and
  // return too early.
  ++running_tasks_;
  workers_.emplace_back([this, task = std::move(task)]() mutable {
    // What the task holds goes before it counts as finished: it may hold
    // the last reference to the app, and with it to this backend.
    std::exchange(task, nullptr)();
    {
      std::lock_guard lock(mu_);
      --running_tasks_;
    }
    tasks_changed_.notify_all();
  });
}

Result<WindowId> FakeBackend::create_window(const WindowConfig& config,
                                            const Icon&) {
  // Recorded first, so a failure set by the test leaves no window behind.
  if (Status failed = record("create_window(" + config.label + ")"); !failed) {
    return failed.error();
  }
  std::lock_guard lock(mu_);
  // Windows and webviews draw from the same counter, so an id is never shared between the two.
  const WindowId id = next_id_++;
  FakeWindow& window = windows_[id];
  window.label = config.label;
  // Logical and physical sizes are equal because the scale starts at 1.0. The cast drops
  // fractions: 800.6 becomes 800.
  window.size = PhysicalSize{static_cast<uint32_t>(config.inner_size.width),
                             static_cast<uint32_t>(config.inner_size.height)};
  window.scale = 1.0;
  WindowGeometry& geometry = window.geometry.emplace();
  geometry.outer_size = *window.size;
  if (config.min_inner_size) {
    geometry.min_inner_size =
        PhysicalSize{static_cast<uint32_t>(config.min_inner_size->width),
                     static_cast<uint32_t>(config.min_inner_size->height)};
  }
  WindowState& state = window.state.emplace();
  state.title = config.title;
  state.theme = config.theme == Theme::kDark ? Theme::kDark : Theme::kLight;
  state.maximized = config.maximized;
  state.fullscreen = config.fullscreen;
  state.visible = config.visible;
  state.decorated = config.decorations;
  state.resizable = config.resizable;
  // As the GTK backend answers: a window maximizes when it resizes.
  state.maximizable = config.resizable;
  state.minimizable = true;
  state.closable = config.closable;
  state.always_on_top = config.always_on_top;
  // Fills the outer optional only, so window_monitor() succeeds and reports no monitor until the
  // test sets one.
  window.monitor.emplace();
  return id;
}

// Shared path of the window getters: log the request, then return the scripted error if there is
// one, else the stored value. `value` and `error` are pointers to members of FakeWindow; a null
// `error` means this query has no error text of its own and fails only through fail_requests().
// create_window() fills the fields read here.
template <class T>
Result<T> FakeBackend::window_query(WindowId window, const char* name,
                                    std::optional<T> FakeWindow::*value,
                                    std::string FakeWindow::*error) {
  if (Status failed = record_window(window, name); !failed) {
    return failed.error();
  }
  std::lock_guard lock(mu_);
  const FakeWindow& w = windows_[window];
  if (error != nullptr && !(w.*error).empty()) return Error{w.*error};
  return *(w.*value);
}

Result<PhysicalSize> FakeBackend::inner_size(WindowId window) {
  return window_query(window, "inner_size", &FakeWindow::size,
                      &FakeWindow::size_error);
}

Result<double> FakeBackend::scale_factor(WindowId window) {
  return window_query(window, "scale_factor", &FakeWindow::scale,
                      &FakeWindow::scale_error);
}

Result<WindowGeometry> FakeBackend::window_geometry(WindowId window) {
  return window_query(window, "window_geometry", &FakeWindow::geometry);
}

Result<WindowState> FakeBackend::window_state(WindowId window) {
  return window_query(window, "window_state", &FakeWindow::state);
}

Status FakeBackend::toggle_maximize(WindowId window) {
  if (Status failed = record_window(window, "toggle_maximize"); !failed) {
    return failed;
  }
  std::lock_guard lock(mu_);
  bool& maximized = windows_[window].state->maximized;
  maximized = !maximized;
  return {};
}

std::vector<Monitor> FakeBackend::monitors() {
  std::lock_guard lock(mu_);
  return monitors_;
}

Result<std::optional<Monitor>> FakeBackend::window_monitor(WindowId window) {
  return window_query(window, "window_monitor", &FakeWindow::monitor);
}

std::optional<PhysicalPosition> FakeBackend::cursor_position() {
  std::lock_guard lock(mu_);
  return cursor_;
}

Result<WebviewId> FakeBackend::create_webview(WindowId window,
                                              const WindowConfig&,
                                              WebviewSpec spec) {
  // The entry carries label, URL, position and size, ending for example in ",0,0,800,600)". It is
  // logged before the window is looked up, so a request for a missing window appears in the log
  // too.
  if (Status failed = record("create_webview(" + spec.label + "," + spec.url +
                             "," + num(spec.position.x) + "," +
                             num(spec.position.y) + "," + num(spec.size.width) +
                             "," + num(spec.size.height) + ")");
      !failed) {
    return failed.error();
  }
  std::lock_guard lock(mu_);
  if (windows_.count(window) == 0) return Error{"window not found"};
  const WebviewId id = next_id_++;
  FakeWebview& view = webviews_[id];
  view.label = spec.label;
  view.window = window;
  view.bounds = {spec.position.x, spec.position.y, spec.size.width,
                 spec.size.height};
  view.hooks = std::move(spec.hooks);
  return id;
}

// Shared path of the webview requests: `describe` turns the label into the log entry, and `apply`
// changes the stored webview only if record() did not fail the request. `apply` runs with mu_ held
// and must not lock it again.
template <class Describe, class Apply>
Status FakeBackend::webview_request(WebviewId webview, Describe describe,
                                    Apply apply) {
  std::string label;
  {
    std::lock_guard lock(mu_);
    auto it = webviews_.find(webview);
    if (it == webviews_.end()) return Error{"webview not found"};
    label = it->second.label;
  }
  if (Status failed = record(describe(label)); !failed) return failed;
  std::lock_guard lock(mu_);
  apply(webviews_[webview]);
  return {};
}

// Only logs the request. The current page stays the same until the test calls commit(), just as a
// real load commits later.
Status FakeBackend::navigate(WebviewId webview, const std::string& url) {
  return webview_request(
      webview, [&](const std::string& l) { return "navigate(" + l + "," + url + ")"; },
      [](FakeWebview&) {});
}

Status FakeBackend::set_visible(WebviewId webview, bool visible) {
  return webview_request(
      webview,
      [&](const std::string& l) { return (visible ? "show(" : "hide(") + l + ")"; },
      [&](FakeWebview& view) { view.visible = visible; });
}

Status FakeBackend::focus(WebviewId webview) {
  return webview_request(
      webview, [](const std::string& l) { return "focus(" + l + ")"; },
      [](FakeWebview&) {});
}

Status FakeBackend::set_position(WebviewId webview, LogicalPosition position) {
  return webview_request(
      webview,
      [&](const std::string& l) {
        return "set_position(" + l + "," + num(position.x) + "," +
               num(position.y) + ")";
      },
      [&](FakeWebview& view) {
        view.bounds.x = position.x;
        view.bounds.y = position.y;
      });
}

Status FakeBackend::set_size(WebviewId webview, LogicalSize size) {
  return webview_request(
      webview,
      [&](const std::string& l) {
        return "set_size(" + l + "," + num(size.width) + "," +
               num(size.height) + ")";
      },
      [&](FakeWebview& view) {
        view.bounds.width = size.width;
        view.bounds.height = size.height;
      });
}

Result<LogicalRect> FakeBackend::webview_bounds(WebviewId webview) {
  LogicalRect bounds;
  Status read = webview_request(
      webview, [](const std::string& l) { return "webview_bounds(" + l + ")"; },
      [&](FakeWebview& view) { bounds = view.bounds; });
  if (!read) return read.error();
  return bounds;
}

Status FakeBackend::toggle_devtools(WebviewId webview) {
  return webview_request(
      webview,
      [](const std::string& l) { return "toggle_devtools(" + l + ")"; },
      [](FakeWebview&) {});
}

Status FakeBackend::evaluate_script(WebviewId webview,
                                    const std::string& script,
                                    ScriptWorld world) {
  return webview_request(
      webview,
      [&](const std::string& l) {
        // The prefix tells the two script worlds apart in the log: "eval(" for the page's own,
        // "bridge_eval(" for the other.
        return std::string(world == ScriptWorld::kPage ? "eval(" : "bridge_eval(") +
               l + "," + script + ")";
      },
      [](FakeWebview&) {});
}

void FakeBackend::set_request_observer(
    std::function<void(const std::string&)> observer) {
  std::lock_guard lock(mu_);
  observer_ = std::move(observer);
}

// Each request ends up here. The observer sees the entry first, outside the lock, so it can act on
// the backend before the request takes effect. The entry is logged even if a failure prefix
// matches, so tests can see attempts that were refused.
Status FakeBackend::record(std::string entry) {
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard lock(mu_);
    observer = observer_;
  }
  if (observer) observer(entry);
  std::lock_guard lock(mu_);
  log_.push_back(entry);
  for (const auto& [prefix, message] : failures_) {
    if (entry.starts_with(prefix)) return Error{message};
  }
  return {};
}

// The caller must hold mu_ and use the pointer only while it does, since another thread could
// erase the window afterwards. The same goes for webview_by_label().
FakeBackend::FakeWindow* FakeBackend::window_by_label(std::string_view label) {
  for (auto& [id, window] : windows_) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

FakeBackend::FakeWebview* FakeBackend::webview_by_label(
    std::string_view label) {
  for (auto& [id, view] : webviews_) {
    if (view.label == label) return &view;
  }
  return nullptr;
}

std::optional<WebviewId> FakeBackend::webview_id(std::string_view label) const {
  for (const auto& [id, view] : webviews_) {
    if (view.label == label) return id;
  }
  return std::nullopt;
}

// Builds the app on the fake backend, runs it until the queue is empty and returns its handle. A
// failed build returns its error without running anything. The caller keeps its own reference to
// the backend to script it further.
Result<AppHandle> run_app(Builder builder, AppContext context,
                          std::shared_ptr<FakeBackend> backend) {
  auto app = std::move(builder).build(std::move(context), std::move(backend));
  if (!app) return app.error();
  app->run();
  return app->handle();
}

Status FakeBackend::set_badge(const AppBadge& badge) {
  switch (badge.kind) {
    case AppBadge::Kind::kNone: return record("set_badge(none)");
    case AppBadge::Kind::kFlag: return record("set_badge(flag)");
    case AppBadge::Kind::kCount:
      // A count is logged as its number, so 3 gives "set_badge(3)".
      return record("set_badge(" + std::to_string(badge.count) + ")");
  }
  return record("set_badge(?)");
}

}  // namespace nuve::shell
