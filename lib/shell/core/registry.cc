/*
 * Keeps the label maps in step with the windows and webviews the backend makes, and builds the
 * callbacks a webview's page events go through. Creation runs check, backend call, record:
 * create_window records its window first, because create_webview then looks that window up by id.
 * Popups come in the other way round: they already exist when register_popup names and records
 * them. When a window ends, forget_window returns what it removed, with the labels in the form
 * close_popups_of takes. The mutex is released before the backend or a listener is called; popups
 * and listeners rely on the UI thread instead.
 */
#include "core/registry.h"

#include <algorithm>

#include "core/coalescer.h"
#include "core/site_navigation.h"
#include "shell/port/new_window.h"

namespace nuve::shell {
namespace {

// What the backend reports of a webview's page, thinned to what `hook` is
// promised (PageStateHook): a page that changes its title a thousand times
// a second must not flood the program, nor the pages it tells.
std::function<void(const PageState&)> throttled(Backend& backend,
                                                PageStateHook hook) {
  // `backend` is captured by reference, so it must outlive the returned function and any task the
  // coalescer still has scheduled through it.
  auto coalescer = Coalescer<PageState>::create(
      kPageStateInterval,
      [&backend](std::chrono::milliseconds delay, std::function<void()> task) {
        (void)backend.post_to_ui_after(delay, std::move(task));
      },
      [hook = std::move(hook)](const PageState& state) {
        // The hook gets a copy whose URL is our parser's serialization, or empty when the parser
        // rejects it; the other fields pass unchanged.
        PageState told = state;
        auto parsed = url::parse(state.url);
        told.url = parsed ? parsed->href() : "";
        hook(told);
      });
  return [coalescer](const PageState& state) { coalescer->offer(state); };
}

}  // namespace

// Null for a label the configuration does not name, such as a popup's. The pointer leads into
// `context_.windows` and lasts only as long as that list is left alone.
const WindowConfig* Registry::window_config(std::string_view label) const {
  for (const WindowConfig& config : context_.windows) {
    if (config.label == label) return &config;
  }
  return nullptr;
}

Result<WindowId> Registry::create_window(const WindowConfig& config) {
  {
    // Checked before the backend is asked, so a taken label costs no native window. The lock can
    // be dropped in between because only the UI thread adds entries.
    std::lock_guard lock(mu_);
    if (windows_.count(config.label) != 0) {
      return Error{"a window labelled '" + config.label + "' already exists"};
    }
  }
  auto window = backend_.create_window(config, context_.icon);
  if (!window) return window.error();
  {
    // Must come before create_webview, which finds the window's label by id in this map and
    // otherwise fails with "window not found".
    std::lock_guard lock(mu_);
    windows_[config.label] = WindowEntry{window.value(), config.label};
  }
  auto webview = create_webview(window.value(), {config.label, config.url},
                                {0, 0}, config.inner_size,
                                /*window_own=*/true);
  if (!webview) return webview.error();
  return window;
}

std::function<NewWindowAction(const NewWindowRequest&)>
Registry::new_window_handler(std::string label, NewWindowHook hook,
                             bool own_popups) {
  if (hook) {
    // Only http(s) addresses are ever loaded for a page's new-window
    // request: a load the shell starts itself skips the engine's checks of
    // where a page may go (local files, the local origin, script URLs).
    return [hook = std::move(hook)](const NewWindowRequest& request) {
      auto parsed = url::parse(request.url);
      if (!parsed || !parsed->is_http_or_https()) {
        return NewWindowAction::kDeny;
      }
      // The hook judges the parsed address, not the page's own text.
      return hook(parsed.value());
    };
  }
  if (!own_popups) return {};
  // The backend keeps this answer for the webview's life, which may outlast
  // the registry.
  std::weak_ptr<Registry> weak = weak_from_this();
  return [weak, label = std::move(label)](const NewWindowRequest& request) {
    // Only a popup needs the registry's state: other answers are given even after the registry is
    // gone.
    const NewWindowAction action = default_new_window_action(request);
    if (action != NewWindowAction::kPopup) return action;
    auto registry = weak.lock();
    if (!registry) return NewWindowAction::kDeny;
    // One popup at a time per opener: a page that calls window.open in a
    // loop gets null after the first.
    for (const auto& [popup, entry] : registry->popups_) {
      // Openers are counted by their own label: while a popup of "main" is open, "main" is refused
      // another, but that popup may still open one itself.
      if (entry.opener == label) return NewWindowAction::kDeny;
    }
    return action;
  };
}

PopupSpec Registry::register_popup(WebviewId opener, WindowId window,
                                   WebviewId webview) {
  // Looked up before taking the lock, since find_webview locks the same non-recursive mutex. An
  // opener that is no longer registered leaves the label empty, and the popup is registered all
  // the same.
  std::string opener_label;
  if (auto entry = find_webview(opener)) opener_label = entry->label;
  PopupSpec spec;
  {
    std::lock_guard lock(mu_);
    // Labels stay unique, also beside windows the configuration names so.
    do {
      // The counter only grows, so a closed popup's number is not used again; a number whose label
      // is taken is skipped.
      spec.label = popup_label(++popups_made_);
    } while (windows_.count(spec.label) != 0 ||
             webviews_.count(spec.label) != 0);
    windows_[spec.label] = WindowEntry{window, spec.label};
    webviews_[spec.label] =
        WebviewEntry{webview, spec.label, window, spec.label};
  }
  popups_[spec.label] = Popup{std::move(opener_label), window};
  spec.on_new_window = new_window_handler(spec.label, {}, true);
  return spec;
}

// With "main" in `gone`, a popup A opened by "main" is dropped and its window closed, while a
// popup B opened by A stays until a later call names A. Popups that are themselves in `gone` are
// only dropped, their windows having ended already.
void Registry::close_popups_of(const std::vector<std::string>& gone) {
  std::vector<WindowId> orphans;
  for (auto it = popups_.begin(); it != popups_.end();) {
    const bool orphaned = std::find(gone.begin(), gone.end(),
                                    it->second.opener) != gone.end();
    const bool closed = std::find(gone.begin(), gone.end(), it->first) !=
                        gone.end();
    if (orphaned) orphans.push_back(it->second.window);
    it = orphaned || closed ? popups_.erase(it) : std::next(it);
  }
  // Closed only after the loop, when their entries are erased: a close that reports back at once
  // may change `popups_`, which would upset the iteration.
  for (WindowId window : orphans) (void)backend_.close_window(window);
}

Result<WebviewId> Registry::create_webview(WindowId window, ChildWebview child,
                                           LogicalPosition position,
                                           LogicalSize size, bool window_own) {
  // Refers into `child`, which stays valid below because only the hooks are moved out of it, not
  // the label.
  const std::string& label = child.label;
  std::string window_label;
  {
    std::lock_guard lock(mu_);
    if (webviews_.count(label) != 0) {
      return Error{"a webview labelled '" + label + "' already exists"};
    }
    // The map is keyed by label, so finding a window by id takes a scan; an empty result means
    // that no window has this id.
    for (const auto& [name, entry] : windows_) {
      if (entry.id == window) window_label = name;
    }
  }
  if (window_label.empty()) return Error{"window not found"};
  const WindowConfig* settings = window_config(window_label);
  // A window without configuration of its own, such as a popup's, borrows the first one's
  // settings. This needs at least one configured window.
  if (settings == nullptr) settings = &context_.windows.front();

  WebviewSpec spec;
  spec.label = label;
  spec.url = child.url.href();
  spec.position = position;
  spec.size = size;
  if (child.on_navigation) {
    // Addresses our parser rejects go ahead unreported.
    spec.hooks.on_navigation = [hook = std::move(child.on_navigation)](
                                   std::string_view target) {
      auto parsed = url::parse(target);
      return parsed ? hook(parsed.value()) : true;
    };
  }
  spec.hooks.on_new_window =
      new_window_handler(label, std::move(child.on_new_window), window_own);
  spec.hooks.browser_menu = child.browser_menu;
  spec.hooks.after_crash = child.after_crash;
  if (child.on_page_state) {
    spec.hooks.on_page_state =
        throttled(backend_, std::move(child.on_page_state));
  }
  if (window_own) {
    // The scope is built once and held by value: it copies what it needs from the policy, so no
    // navigation goes back to the policy itself.
    spec.hooks.decide_navigation =
        [scope = SiteScope(context_.access, backend_.local_origin(),
                           settings->sign_in_hosts)](
            const NavigationRequest& request) {
          return keep_on_site(request, scope);
        };
  }
  auto webview = backend_.create_webview(window, *settings, std::move(spec));
  if (!webview) return webview.error();
  // Recorded only once the backend has succeeded, so a failed creation leaves no entry behind and
  // the label stays free.
  std::lock_guard lock(mu_);
  webviews_[label] = WebviewEntry{webview.value(), label, window, window_label};
  return webview;
}

// Returns a copy, which the caller can go on using after the lock is released and even after the
// window is forgotten.
std::optional<Registry::WindowEntry> Registry::find_window(
    std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<Registry::WebviewEntry> Registry::find_webview(
    std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = webviews_.find(label);
  if (it == webviews_.end()) return std::nullopt;
  return it->second;
}

std::optional<Registry::WebviewEntry> Registry::find_webview(
    WebviewId id) const {
  std::lock_guard lock(mu_);
  for (const auto& [label, entry] : webviews_) {
    if (entry.id == id) return entry;
  }
  return std::nullopt;
}

std::vector<Registry::WindowEntry> Registry::list_windows() const {
  std::lock_guard lock(mu_);
  std::vector<WindowEntry> entries;
  for (const auto& [label, entry] : windows_) entries.push_back(entry);
  return entries;
}

std::vector<Registry::WebviewEntry> Registry::list_webviews() const {
  std::lock_guard lock(mu_);
  std::vector<WebviewEntry> entries;
  for (const auto& [label, entry] : webviews_) entries.push_back(entry);
  return entries;
}

std::vector<Registry::WebviewEntry> Registry::webviews_of(
    WindowId window) const {
  std::lock_guard lock(mu_);
  std::vector<WebviewEntry> entries;
  for (const auto& [label, entry] : webviews_) {
    if (entry.window == window) entries.push_back(entry);
  }
  return entries;
}

void Registry::add_window_listener(WindowId window, WindowListener listener) {
  {
    // The window may have closed while the request waited in the queue.
    std::lock_guard lock(mu_);
    if (std::none_of(windows_.begin(), windows_.end(), [&](const auto& item) {
          return item.second.id == window;
        })) {
      return;
    }
  }
  // Reached only for a registered window: forget_window has already run for a closed one, so
  // listeners added then would stay in the map.
  window_listeners_[window].push_back(std::move(listener));
}

void Registry::notify_window_listeners(WindowId window,
                                       const WindowEvent& event) {
  auto it = window_listeners_.find(window);
  if (it == window_listeners_.end()) return;
  // A listener may add listeners: iterate over a copy.
  const std::vector<WindowListener> listeners = it->second;
  // A listener added during this loop is not in the copy and hears the next event first.
  for (const WindowListener& listener : listeners) listener(event);
}

Registry::Gone Registry::forget_window(WindowId window) {
  window_listeners_.erase(window);
  Gone gone;
  std::lock_guard lock(mu_);
  std::erase_if(windows_,
                [&](const auto& item) { return item.second.id == window; });
  // The predicate also collects what it removes, so the same index in `webviews` and `labels`
  // means the same webview.
  std::erase_if(webviews_, [&](const auto& item) {
    if (item.second.window != window) return false;
    gone.webviews.push_back(item.second.id);
    gone.labels.push_back(item.second.label);
    return true;
  });
  return gone;
}

}  // namespace nuve::shell
