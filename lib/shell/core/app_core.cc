/*
 * Connects the backend to the window registry, the events and the bridge that answers page calls.
 * init() installs the hooks through which the backend reports messages, window events and closed
 * documents, then builds the bridge with its chain of call handlers; on_ready() opens the
 * configured windows. The core must already be owned by a shared_ptr when init() runs, since the
 * hooks are built on weak_from_this().
 */
#include "core/app_core.h"

#include "core/access.h"
#include "core/assets.h"
#include "shell/fatal.h"

namespace nuve::shell {

// The later members keep to context_ and *backend_, not the moved-from parameters, so those two
// must be declared before them. The backend must not be null.
AppCore::AppCore(AppContext context, std::shared_ptr<Backend> backend,
                 Registrations registrations)
    : context_(std::move(context)),
      backend_(std::move(backend)),
      registrations_(std::move(registrations)),
      registry_(std::make_shared<Registry>(*backend_, context_)),
      events_(*backend_, *registry_),
      operations_(context_, *backend_, *registry_, events_),
      badges_(*backend_) {}

Status AppCore::init() {
  BackendHooks hooks;
  // The backend lives inside this core; weak references keep the two from
  // owning each other.
  std::weak_ptr<AppCore> weak = weak_from_this();
  hooks.on_page_message = [weak](PostedMessage message) {
    auto core = weak.lock();
    // The bridge is created only after the backend's init succeeds; a message arriving earlier is
    // dropped.
    if (core && core->bridge_) {
      core->bridge_->on_message(std::move(message), core->handle());
    }
  };
  hooks.on_window_event = [weak](WindowId window, const WindowEvent& event) {
    if (auto core = weak.lock()) core->on_window_event(window, event);
  };
  hooks.on_document_gone = [weak](WebviewId webview) {
    if (auto core = weak.lock()) core->on_document_gone(webview);
  };
  hooks.on_popup_opened = [weak](WebviewId opener, WindowId window,
                                 WebviewId webview) -> PopupSpec {
    auto core = weak.lock();
    if (!core) return {};
    return core->registry_->register_popup(opener, window, webview);
  };
  hooks.resolve_asset = [weak](std::string_view path) -> std::optional<Asset> {
    if (auto core = weak.lock()) return lookup_asset(core->context_.assets, path);
    return std::nullopt;
  };
  // Computed here because the hooks are moved into the backend below.
  hooks.site_origins = whole_site_origins(context_.access, kSetBadgeCommand);
  hooks.on_storage_changed = [weak](const StorageState& state) {
    if (auto core = weak.lock()) core->events_.announce_storage(state);
  };
  if (Status status = backend_->init(context_, std::move(hooks)); !status) {
    return status;
  }
  auto local = url::parse(backend_->local_origin());
  if (!local) fatal("the shell's local origin is not a URL");
  // The handlers passed here capture a bare this, so they must not be called once the core is
  // gone.
  bridge_ = std::make_shared<PageBridge>(
      context_, *registry_, events_, backend_,
      LocalOrigin{std::move(local).value(), backend_->local_origin()},
      call_handlers());
  return {};
}

std::vector<CallHandler> AppCore::call_handlers() {
  std::vector<CallHandler> chain;
  chain.push_back([this](Call& call, const DocumentToken& doc,
                         std::string_view body) {
    return events_.handle(call, doc, body);
  });
  chain.push_back([this](Call& call, const DocumentToken& doc,
                         std::string_view) {
    return operations_.handle(call, doc);
  });
  chain.push_back([this](Call& call, const DocumentToken&, std::string_view) {
    return badges_.handle(call);
  });
  if (registrations_.handler) {
    // Names in the shell's own namespace never reach the program.
    chain.push_back([handler = registrations_.handler](
                        Call& call, const DocumentToken&, std::string_view) {
      // For a name such as shell.x this returns false without calling the program's handler.
      return !call.name.starts_with("shell.") && handler(call);
    });
  }
  return chain;
}

void AppCore::on_ready() {
  for (const WindowConfig& config : context_.windows) {
    if (!config.create) continue;
    if (auto created = registry_->create_window(config); !created) {
      fatal("cannot create window '" + config.label +
            "': " + created.error().message);
    }
  }
  // Runs after the window loop, so the hook finds the configured windows already created. Its
  // result is discarded and can't stop start-up.
  if (registrations_.startup_hook) (void)registrations_.startup_hook(handle());
}

// Finds only the exact registered type, not a base of it, and returns null when there is none. The
// pointer is borrowed from the registrations.
void* AppCore::state(const std::type_info& type) const {
  auto it = registrations_.states.find(type);
  return it == registrations_.states.end() ? nullptr : it->second.get();
}

// Listeners and pages hear of the event before a destroyed window is forgotten, while the registry
// still has its entry. forget_window() returns the webviews and labels that the remaining cleanup
// needs.
void AppCore::on_window_event(WindowId window, const WindowEvent& event) {
  registry_->notify_window_listeners(window, event);
  events_.announce(window, event);
  if (event.kind != WindowEvent::Kind::kDestroyed) return;
  const Registry::Gone gone = registry_->forget_window(window);
  for (WebviewId webview : gone.webviews) on_document_gone(webview);
  // Popups go with the window of the page that opened them.
  registry_->close_popups_of(gone.labels);
}

// Reached from the backend's hook and from window destruction. The bridge is still null if init()
// has not completed.
void AppCore::on_document_gone(WebviewId webview) {
  // Listeners and late answers belong to the documents of the page that
  // went.
  events_.forget_documents(webview);
  if (bridge_) bridge_->forget_documents(webview);
}

}  // namespace nuve::shell
