#include "shell/gtk/early_refusal.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/ui_queue.h"

namespace nuve::shell::gtk {

namespace {

// Notes, in the main document, the user's last activation of a link or a
// form: what it leads to and the frame it names. In the shell's own world,
// where no page script can reach it; listening first, at the window, in
// the capture phase, before any of the page's listeners.
constexpr char kWatchScript[] = R"js((() => {
  let last = null;
  const baseTarget = () => {
    const base = document.querySelector('base[target]');
    return base ? base.target : '';
  };
  const onClick = (event) => {
    last = null;
    if (!event.isTrusted) return;
    for (const node of event.composedPath()) {
      if (node instanceof HTMLAnchorElement ||
          node instanceof HTMLAreaElement) {
        if (node.hasAttribute('href')) {
          last = {kind: 'link', href: node.href,
                  target: node.target || baseTarget(), at: performance.now()};
        }
        return;
      }
    }
  };
  addEventListener('click', onClick, true);
  addEventListener('auxclick', onClick, true);
  addEventListener('submit', (event) => {
    last = null;
    const form = event.target;
    if (!event.isTrusted || !(form instanceof HTMLFormElement)) return;
    const by = event.submitter;
    last = {kind: 'form', href: '',
            target: (by && by.formTarget) || form.target || baseTarget(),
            at: performance.now()};
  }, true);
  // Whether a navigation of this kind to this address is the main frame's:
  // the user's own activation here just now, naming no other frame, and
  // the keyboard not in a frame (whose links the main document never sees).
  globalThis.nuveMainFrameNavigation = (kind, href) => {
    const active = document.activeElement;
    if (active && 'contentWindow' in active) return false;
    if (!last || last.kind !== kind) return false;
    if (performance.now() - last.at > 2000) return false;
    if (kind === 'link' && last.href !== href) return false;
    const target = last.target.toLowerCase();
    return ['', '_self', '_top', '_parent'].includes(target);
  };
})();)js";

// A page asked this is waiting on its own navigation, so it answers at
// once; one that is busy leaves the navigation to the later decision.
constexpr guint kAnswerWithinMs = 500;

struct Held {
  GtkBackend* backend = nullptr;
  WebviewId webview = 0;
  GObjectPtr<WebKitPolicyDecision> decision;
  std::string target;
  NavigationVerdict verdict = NavigationVerdict::kAllow;
  guint timer = 0;
  bool settled = false;
};

void settle(Held& held, bool main_frame) {
  if (held.settled) return;
  held.settled = true;
  if (held.timer) g_source_remove(std::exchange(held.timer, 0));
  WebKitPolicyDecision* decision = held.decision.get();
  if (held.backend->webview_by_id(held.webview) == nullptr) {
    webkit_policy_decision_ignore(decision);  // its page is gone
  } else if (!main_frame) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
    if (held.verdict == NavigationVerdict::kOpenExternal)
      (void)held.backend->open_external(held.target);
  }
  held.decision.reset();
}

void on_answer(GObject* view, GAsyncResult* result, void* data) noexcept {
  std::unique_ptr<std::shared_ptr<Held>> held(
      static_cast<std::shared_ptr<Held>*>(data));
  GError* error = nullptr;
  bool main_frame = false;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
          WEBKIT_WEB_VIEW(view), result, &error)) {
    main_frame = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
  }
  g_clear_error(&error);
  run_guarded("navigation refusal", [&] { settle(**held, main_frame); });
}

gboolean on_late(void* data) noexcept {
  Held& held = **static_cast<std::shared_ptr<Held>*>(data);
  held.timer = 0;  // this source ends as it returns
  run_guarded("navigation refusal", [&] { settle(held, false); });
  return G_SOURCE_REMOVE;
}

void forget(void* data) noexcept {
  delete static_cast<std::shared_ptr<Held>*>(data);
}

// Targets that name no other frame: the navigation is the clicked
// document's own, or its ancestors'.
bool names_no_frame(const char* name) {
  if (name == nullptr || *name == '\0') return true;
  const std::string_view target(name);
  return target == "_self" || target == "_top" || target == "_parent";
}

}  // namespace

bool refuse_before_start(WebviewRecord& record, WebKitPolicyDecision* decision,
                         WebKitNavigationAction* action,
                         const NavigationRequest& request) {
  using Kind = NavigationRequest::Kind;
  if (!record.hooks.decide_navigation || !request.user_gesture ||
      request.redirect ||
      (request.kind != Kind::kLink && request.kind != Kind::kForm) ||
      !names_no_frame(webkit_navigation_action_get_frame_name(action))) {
    return false;
  }
  const NavigationVerdict verdict = ask_navigation_decision(record, request);
  if (verdict == NavigationVerdict::kAllow) return false;

  auto held = std::make_shared<Held>();
  held->backend = record.backend;
  held->webview = record.id;
  held->decision = GObjectPtr<WebKitPolicyDecision>::share(decision);
  held->target = request.url;
  held->verdict = verdict;
  held->timer =
      g_timeout_add_full(G_PRIORITY_DEFAULT, kAnswerWithinMs, &on_late,
                         new std::shared_ptr<Held>(held), &forget);
  // As a string literal: the engine's addresses are ASCII, but a dump never
  // throws here.
  const std::string address = nlohmann::json(request.url).dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string question =
      std::string("globalThis.nuveMainFrameNavigation ? "
                  "nuveMainFrameNavigation(") +
      (request.kind == Kind::kLink ? "'link'" : "'form'") + ", " + address +
      ") : false";
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(record.view.get()), question.c_str(), -1, kBridgeWorld,
      nullptr, nullptr, &on_answer, new std::shared_ptr<Held>(held));
  return true;
}

void watch_activations(WebviewRecord& record) {
  auto script = UserScriptPtr::take(webkit_user_script_new_for_world(
      kWatchScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr,
      nullptr));
  webkit_user_content_manager_add_script(record.content.get(), script.get());
}

}  // namespace nuve::shell::gtk
