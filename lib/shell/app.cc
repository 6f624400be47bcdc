#include "shell/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shell/app_core.h"
#include "shell/assets.h"
#include "shell/fatal.h"
#include "shell/json_text.h"
#include "shell/new_window.h"
#include "shell/operations.h"

namespace nuve::shell {

// ---- AppCore: registry and windows ----------------------------------------

Status AppCore::init_backend() {
  BackendHooks hooks;
  // The backend lives inside this core; weak references keep the two from
  // owning each other.
  std::weak_ptr<AppCore> weak = weak_from_this();
  hooks.on_page_message = [weak](PageMessage message) {
    if (auto core = weak.lock()) core->on_page_message(std::move(message));
  };
  hooks.on_window_event = [weak](WindowId window, const WindowEvent& event) {
    if (auto core = weak.lock()) core->dispatch_window_event(window, event);
  };
  hooks.on_document_committed = [weak](WebviewId webview) {
    if (auto core = weak.lock()) core->on_document_committed(webview);
  };
  hooks.on_popup_opened = [weak](WebviewId opener, WindowId window,
                                 WebviewId webview) -> PopupSpec {
    auto core = weak.lock();
    if (!core) return {};
    PopupSpec spec;
    spec.label = core->register_popup(opener, window, webview);
    spec.on_new_window = core->new_window_handler(spec.label, {}, true);
    return spec;
  };
  hooks.resolve_asset = [weak](std::string_view path) -> std::optional<Asset> {
    if (auto core = weak.lock()) return lookup_asset(core->context.assets, path);
    return std::nullopt;
  };
  if (Status status = backend->init(context, std::move(hooks)); !status) {
    return status;
  }
  auto local = url::parse(backend->local_origin());
  if (!local) fatal("the shell's local origin is not a URL");
  local_origin = std::move(local).value();
  return {};
}

void AppCore::on_ready() {
  for (const WindowConfig& config : context.windows) {
    if (!config.create) continue;
    if (auto created = create_window(config); !created) {
      fatal("cannot create window '" + config.label +
            "': " + created.error().message);
    }
  }
  if (startup_hook) (void)startup_hook(handle());
}

const WindowConfig* AppCore::window_config(std::string_view label) const {
  for (const WindowConfig& config : context.windows) {
    if (config.label == label) return &config;
  }
  return nullptr;
}

Result<WindowId> AppCore::create_window(const WindowConfig& config) {
  {
    std::lock_guard lock(mu_);
    if (windows_.count(config.label) != 0) {
      return Error{"a window labelled '" + config.label + "' already exists"};
    }
  }
  auto window = backend->create_window(config, context.icon);
  if (!window) return window.error();
  {
    std::lock_guard lock(mu_);
    windows_[config.label] = WindowEntry{window.value(), config.label};
  }
  // The window's own webview shares its label and fills its client area.
  auto webview = create_webview(window.value(), {config.label, config.url},
                                {0, 0}, config.inner_size,
                                /*own_popups=*/true);
  if (!webview) return webview.error();
  return window;
}

std::function<NewWindowAction(const NewWindowRequest&)>
AppCore::new_window_handler(std::string label, NewWindowHook hook,
                            bool own_popups) {
  if (hook) {
    // Only http(s) addresses are ever loaded for a page's new-window
    // request: a load the shell starts itself skips the engine's checks of
    // where a page may go (local files, the local origin, script URLs).
    return [hook = std::move(hook)](const NewWindowRequest& request) {
      auto parsed = url::parse(request.url);
      if (!parsed) return NewWindowAction::kDeny;
      const std::string_view scheme = parsed->scheme();
      if (scheme != "http" && scheme != "https") return NewWindowAction::kDeny;
      return hook(parsed.value());
    };
  }
  if (!own_popups) return {};
  std::weak_ptr<AppCore> weak = weak_from_this();
  return [weak, label = std::move(label)](const NewWindowRequest& request) {
    const NewWindowAction action = default_new_window_action(request);
    if (action != NewWindowAction::kPopup) return action;
    auto core = weak.lock();
    if (!core) return NewWindowAction::kDeny;
    // One popup at a time per opener: a page that calls window.open in a
    // loop gets null after the first.
    for (const auto& [popup, entry] : core->popups_) {
      if (entry.opener == label) return NewWindowAction::kDeny;
    }
    return action;
  };
}

std::string AppCore::register_popup(WebviewId opener, WindowId window,
                                    WebviewId webview) {
  std::string opener_label;
  if (auto entry = find_webview(opener)) opener_label = entry->label;
  std::lock_guard lock(mu_);
  // Labels stay unique, also beside windows the configuration names so.
  std::string label;
  do {
    label = popup_label(++popups_made_);
  } while (windows_.count(label) != 0 || webviews_.count(label) != 0);
  windows_[label] = WindowEntry{window, label};
  webviews_[label] = WebviewEntry{webview, label, window, label};
  popups_[label] = Popup{std::move(opener_label), window};
  return label;
}

void AppCore::close_popups_of(const std::vector<std::string>& gone) {
  std::vector<WindowId> orphans;
  for (auto it = popups_.begin(); it != popups_.end();) {
    const bool orphaned = std::find(gone.begin(), gone.end(),
                                    it->second.opener) != gone.end();
    const bool closed = std::find(gone.begin(), gone.end(), it->first) !=
                        gone.end();
    if (orphaned) orphans.push_back(it->second.window);
    it = orphaned || closed ? popups_.erase(it) : std::next(it);
  }
  // Each closing reports its window destroyed, which closes the popups it
  // opened in turn.
  for (WindowId window : orphans) (void)backend->close_window(window);
}

Result<WebviewId> AppCore::create_webview(WindowId window, ChildWebview child,
                                          LogicalPosition position,
                                          LogicalSize size, bool own_popups) {
  const std::string& label = child.label;
  std::string window_label;
  {
    std::lock_guard lock(mu_);
    if (webviews_.count(label) != 0) {
      return Error{"a webview labelled '" + label + "' already exists"};
    }
    for (const auto& [name, entry] : windows_) {
      if (entry.id == window) window_label = name;
    }
  }
  if (window_label.empty()) return Error{"window not found"};
  const WindowConfig* settings = window_config(window_label);
  if (settings == nullptr) settings = &context.windows.front();

  WebviewSpec spec;
  spec.label = label;
  spec.url = child.url.href();
  spec.position = position;
  spec.size = size;
  if (child.on_navigation) {
    // Addresses our parser rejects go ahead unreported.
    spec.on_navigation = [hook = std::move(child.on_navigation)](
                             std::string_view target) {
      auto parsed = url::parse(target);
      return parsed ? hook(parsed.value()) : true;
    };
  }
  spec.on_new_window =
      new_window_handler(label, std::move(child.on_new_window), own_popups);
  auto webview = backend->create_webview(window, *settings, std::move(spec));
  if (!webview) return webview.error();
  std::lock_guard lock(mu_);
  webviews_[label] = WebviewEntry{webview.value(), label, window, window_label};
  return webview;
}

std::optional<AppCore::WindowEntry> AppCore::find_window(
    std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<AppCore::WebviewEntry> AppCore::find_webview(
    std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = webviews_.find(label);
  if (it == webviews_.end()) return std::nullopt;
  return it->second;
}

std::optional<AppCore::WebviewEntry> AppCore::find_webview(
    WebviewId id) const {
  std::lock_guard lock(mu_);
  for (const auto& [label, entry] : webviews_) {
    if (entry.id == id) return entry;
  }
  return std::nullopt;
}

std::vector<AppCore::WindowEntry> AppCore::list_windows() const {
  std::lock_guard lock(mu_);
  std::vector<WindowEntry> entries;
  for (const auto& [label, entry] : windows_) entries.push_back(entry);
  return entries;
}

std::vector<AppCore::WebviewEntry> AppCore::list_webviews() const {
  std::lock_guard lock(mu_);
  std::vector<WebviewEntry> entries;
  for (const auto& [label, entry] : webviews_) entries.push_back(entry);
  return entries;
}

void AppCore::add_window_listener(WindowId window, WindowListener listener) {
  {
    // The window may have closed while the request waited in the queue.
    std::lock_guard lock(mu_);
    if (std::none_of(windows_.begin(), windows_.end(), [&](const auto& item) {
          return item.second.id == window;
        })) {
      return;
    }
  }
  window_listeners_[window].push_back(std::move(listener));
}

namespace {

// The shell's event for a download notification; null for other kinds.
const char* download_event_name(WindowEvent::Kind kind) {
  switch (kind) {
    case WindowEvent::Kind::kDownloadStarted:
      return kDownloadStartedEvent;
    case WindowEvent::Kind::kDownloadFinished:
      return kDownloadFinishedEvent;
    case WindowEvent::Kind::kDownloadFailed:
      return kDownloadFailedEvent;
    default:
      return nullptr;
  }
}

}  // namespace

void AppCore::dispatch_window_event(WindowId window, const WindowEvent& event) {
  if (auto it = window_listeners_.find(window);
      it != window_listeners_.end()) {
    // A listener may add listeners: iterate over a copy.
    const std::vector<WindowListener> listeners = it->second;
    for (const WindowListener& listener : listeners) listener(event);
  }
  if (event.kind == WindowEvent::Kind::kThemeChanged) {
    announce_theme(*this, window);
  }
  if (event.kind == WindowEvent::Kind::kDragDrop && !event.paths.empty()) {
    const nlohmann::json payload = {
        {"paths", event.paths},
        {"position", {{"x", event.position.x}, {"y", event.position.y}}}};
    // A path need not be UTF-8; JSON text must be.
    (void)emit_to_window(window, kDragDropEvent, to_json_text(payload));
  }
  if (const char* name = download_event_name(event.kind)) {
    const WindowEvent::Download& d = event.download;
    auto text_or_null = [](const std::string& text) {
      return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
    };
    nlohmann::json payload = {{"id", d.id},
                              {"url", d.url},
                              {"name", text_or_null(d.name)},
                              {"path", text_or_null(d.path)}};
    if (event.kind == WindowEvent::Kind::kDownloadFailed)
      payload["error"] = d.error;
    (void)emit_to_window(window, name, to_json_text(payload));
  }
  if (event.kind != WindowEvent::Kind::kDestroyed) return;
  window_listeners_.erase(window);
  std::vector<WebviewId> gone;
  std::vector<std::string> gone_labels;
  {
    std::lock_guard lock(mu_);
    std::erase_if(windows_,
                  [&](const auto& item) { return item.second.id == window; });
    std::erase_if(webviews_, [&](const auto& item) {
      if (item.second.window != window) return false;
      gone.push_back(item.second.id);
      gone_labels.push_back(item.second.label);
      return true;
    });
  }
  for (WebviewId webview : gone) on_document_committed(webview);
  // Popups go with the window of the page that opened them.
  close_popups_of(gone_labels);
}

// ---- AppHandle ------------------------------------------------------------

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  auto entry = core_->find_window(label);
  if (!entry) return std::nullopt;
  return Window(*this, entry->label, entry->id);
}

std::optional<Webview> AppHandle::get_webview(std::string_view label) const {
  auto entry = core_->find_webview(label);
  if (!entry) return std::nullopt;
  return Webview(*this, entry->label, entry->id);
}

void* AppHandle::state_by_type(const std::type_info& type) const {
  auto it = core_->states.find(type);
  if (it == core_->states.end()) {
    fatal(std::string("state not registered: ") + type.name());
  }
  return it->second.get();
}

Status AppHandle::emit_to(std::string_view target, std::string_view event,
                          nlohmann::json payload) const {
  return core_->request_on_ui(
      [core = core_, target = std::string(target), event = std::string(event),
       payload = to_json_text(payload)]() {
        return core->emit(target, event, payload);
      });
}

bool AppHandle::on_ui_thread() const { return core_->backend->on_ui_thread(); }

Status AppHandle::run_on_ui(std::function<void()> task) const {
  if (!core_->backend->post_to_ui(std::move(task))) {
    return Error{"the event loop is not running"};
  }
  return {};
}

void AppHandle::spawn(std::function<void()> task) const {
  core_->backend->spawn_task(std::move(task));
}

const AppContext& AppHandle::context() const { return core_->context; }

std::string AppHandle::local_origin() const {
  return core_->backend->local_origin();
}

// ---- Window ---------------------------------------------------------------

Result<PhysicalSize> Window::inner_size() const {
  AppCore& core = app_.core();
  return core.call_on_ui<Result<PhysicalSize>>(
      [backend = core.backend, id = id_] { return backend->inner_size(id); });
}

Result<double> Window::scale_factor() const {
  AppCore& core = app_.core();
  return core.call_on_ui<Result<double>>(
      [backend = core.backend, id = id_] { return backend->scale_factor(id); });
}

Status Window::on_window_event(WindowListener listener) const {
  AppCore& core = app_.core();
  // Queued even on the UI thread: a listener never sees an event that was
  // being delivered when it was attached.
  return app_.run_on_ui(
      [core = core.shared_from_this(), id = id_,
       listener = std::move(listener)]() mutable {
        core->add_window_listener(id, std::move(listener));
      });
}

Result<Webview> Window::add_child(ChildWebview child, LogicalPosition position,
                                  LogicalSize size) const {
  AppCore& core = app_.core();
  const std::string label = child.label;
  auto created = core.call_on_ui<Result<WebviewId>>(
      [core = core.shared_from_this(), id = id_, child = std::move(child),
       position, size]() mutable {
        return core->create_webview(id, std::move(child), position, size);
      });
  if (!created) return created.error();
  return Webview(app_, label, created.value());
}

// ---- Webview --------------------------------------------------------------

namespace {

template <class F>
Status webview_request(const AppHandle& app, WebviewId id, F fn) {
  AppCore& core = app.core();
  return core.request_on_ui(
      [backend = core.backend, id, fn = std::move(fn)]() mutable {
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
  return webview_request(
      app_, id_, [script = std::move(script)](Backend& b, auto id) {
        return b.evaluate_script(id, script, ScriptWorld::kBridge);
      });
}

// ---- Reply ----------------------------------------------------------------

Reply::Reply(std::shared_ptr<AppCore> core, std::unique_ptr<ReplySink> sink)
    : core_(std::move(core)), sink_(std::move(sink)) {}

Reply::Reply(Reply&&) noexcept = default;

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (pending()) reject("the call was dropped without an answer");
    core_ = std::move(other.core_);
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Reply::~Reply() {
  if (pending()) reject("the call was dropped without an answer");
}

namespace {

// Sinks belong to the UI thread: answer there.
void answer_on_ui(AppCore& core, std::unique_ptr<ReplySink> sink,
                  std::function<void(ReplySink&)> answer) {
  if (core.backend->on_ui_thread()) return answer(*sink);
  std::shared_ptr<ReplySink> shared = std::move(sink);
  (void)core.backend->post_to_ui(
      [shared, answer = std::move(answer)] { answer(*shared); });
}

}  // namespace

void Reply::resolve(const nlohmann::json& value) {
  if (!pending()) return;
  std::string json = to_json_text(value);
  answer_on_ui(*core_, std::move(sink_),
               [json = std::move(json)](ReplySink& sink) mutable {
                 sink.resolve(std::move(json));
               });
}

void Reply::reject(std::string message) {
  if (!pending()) return;
  answer_on_ui(*core_, std::move(sink_),
               [message = std::move(message)](ReplySink& sink) mutable {
                 sink.reject(std::move(message));
               });
}

// ---- Commands -------------------------------------------------------------

void run_command_guarded(Call& call,
                         const std::function<void(Call&)>& command) {
  try {
    command(call);
  } catch (const nlohmann::json::exception& e) {
    // Page input read without a check: the page's mistake, not ours.
    call.reply.reject("Command " + call.name + " failed: " + e.what());
  }
}

void run_async(Call call, std::function<void(Call&)> command) {
  const AppHandle app = call.webview.app_handle();
  // std::function needs a copyable task; the call itself is move-only.
  auto shared = std::make_shared<Call>(std::move(call));
  app.spawn([shared, command = std::move(command)] {
    run_command_guarded(*shared, command);
  });
}

// ---- Builder --------------------------------------------------------------

Builder::Builder() : core_(std::make_shared<AppCore>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::register_state_erased(const std::type_info& type,
                                        std::shared_ptr<void> state) {
  core_->states[std::type_index(type)] = std::move(state);
  registrations_.push_back("state");
  return *this;
}

Builder& Builder::register_command_handler(CommandHandler handler) {
  core_->handler = std::move(handler);
  registrations_.push_back("command handler");
  return *this;
}

Builder& Builder::register_startup_hook(StartupHook hook) {
  core_->startup_hook = std::move(hook);
  registrations_.push_back("startup hook");
  return *this;
}

Error Builder::run_on(AppContext context, std::shared_ptr<Backend> backend) && {
  core_->context = std::move(context);
  core_->backend = std::move(backend);
  if (Status status = core_->init_backend(); !status) return status.error();
  core_->backend->run([core = core_] { core->on_ready(); });
  // The last window has closed. Workers may still be running; end without
  // tearing down what they might touch.
  std::fflush(nullptr);
  std::_Exit(0);
}

Result<AppHandle> Builder::build_for_testing(
    AppContext context, std::shared_ptr<Backend> backend) && {
  core_->context = std::move(context);
  core_->backend = std::move(backend);
  if (Status status = core_->init_backend(); !status) return status.error();
  core_->on_ready();
  return core_->handle();
}

}  // namespace nuve::shell
