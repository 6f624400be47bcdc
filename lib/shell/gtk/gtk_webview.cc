// Webviews of the GTK backend: creation, requests, the page bridge and the
// engine's navigation and crash notifications.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


#include "shell/port/error_page.h"
#include "shell/port/wire.h"
#include "shell/fatal.h"
#include "shell/gtk/context_menu.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/early_refusal.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/keys.h"
#include "shell/gtk/paste.h"
#include "shell/gtk/spelling.h"
#include "shell/gtk/scheme.h"

namespace nuve::shell::gtk {

namespace {

constexpr bool kInspectorBuilt = NUVE_DEVTOOLS;

// Answers one page call through the engine's reply object. The reply is
// released on the UI thread even when the sink dies elsewhere: releasing it
// unanswered sends a message to the web process.
class ScriptReplySink final : public ReplySink {
 public:
  ScriptReplySink(WebKitScriptMessageReply* reply, JSCContext* context,
                  std::shared_ptr<UiQueue> queue)
      : reply_(ReplyPtr::share(reply)),
        context_(GObjectPtr<JSCContext>::share(context)),
        queue_(std::move(queue)) {}

  ~ScriptReplySink() override {
    if (!reply_ || queue_->on_ui_thread()) return;
    auto* reply = reply_.release();
    auto* context = context_.release();
    // If the loop is gone, so is the engine: leak rather than touch it.
    queue_->post([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  // The relay parses the text; passing a string keeps the engine from
  // converting the value on the way.
  void resolve(std::string json) override {
    if (!answerable()) return;
    auto bytes = BytesPtr::take(g_bytes_new(json.data(), json.size()));
    auto value = GObjectPtr<JSCValue>::take(
        jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
    reply_.reset();
  }

  // Sent as a value, {error: text}, that the relay turns into the page's
  // rejection: the engine's own error reply takes a C string and would cut
  // a text at its first NUL (a command name may hold one).
  void reject(std::string message) override {
    if (!answerable()) return;
    JSCContext* context = context_.get();
    auto bytes = BytesPtr::take(g_bytes_new(message.data(), message.size()));
    auto text = GObjectPtr<JSCValue>::take(
        jsc_value_new_string_from_bytes(context, bytes.get()));
    auto error =
        GObjectPtr<JSCValue>::take(jsc_value_new_object(context, nullptr, nullptr));
    jsc_value_object_set_property(error.get(), "error", text.get());
    webkit_script_message_reply_return_value(reply_.get(), error.get());
    reply_.reset();
  }

 private:
  bool answerable() const {
    if (!queue_->on_ui_thread()) fatal("page call answered off the UI thread");
    return static_cast<bool>(reply_);
  }

  ReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
  std::shared_ptr<UiQueue> queue_;
};

// --- Signal handlers: UI thread, no exception may leave them. ---

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply,
                           void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  GtkBackend* backend = record->backend;
  if (!value || !backend->hooks().on_page_message) {
    webkit_script_message_reply_return_error_message(reply,
                                                     "malformed page call");
    return TRUE;
  }
  // The relay posts one string, which crosses from the web process cheaper
  // than an object; the core reads it.
  PostedMessage message;
  if (value && jsc_value_is_string(value)) {
    auto bytes = BytesPtr::take(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* text =
        static_cast<const char*>(bytes ? g_bytes_get_data(bytes.get(), &size)
                                       : nullptr);
    if (text) message.text.assign(text, size);
  }
  // A popup's page posts here, to its opener's handler: the message is
  // its popup's, judged by the popup's committed address. One from a popup
  // that is gone is judged by none and refused.
  const WebviewRecord* poster =
      backend->poster(*record, wire::opener_depth(message.text));
  message.webview = poster ? poster->id : record->id;
  message.committed_url = poster ? poster->committed_url : std::string();
  message.reply = std::make_unique<ScriptReplySink>(
      reply, jsc_value_get_context(value), backend->ui_queue());
  run_guarded("page call handler",
              [&] { backend->hooks().on_page_message(std::move(message)); });
  return TRUE;  // answered now or later through the sink
}

// What the engine tells of a navigation it asks about, for the window's
// own navigation decision. Measured on WebKitGTK 2.50 (main frame):
// - a click, Enter on a focused link: kind "link", user gesture, button 1;
// - a middle-click: kind "link", user gesture, button 2, in the same frame
//   (no new-window request);
// - the context menu's "Open Link": kind "link", *no* user gesture,
//   button 3 (the one that opened the menu);
// - a form the user sends: kind "form submitted", user gesture, button 1,
//   method POST for a POST form;
// - script setting location: kind "other", a user gesture only inside the
//   user's click; a popup's opener.location likewise, with nothing to tell
//   it apart but its Referer, which names the popup's document (and the
//   site's document for the site's own script);
// - a dropped link: kind "other", no gesture, no Referer;
// - a server redirect: asked again with is_redirect, kind "other".
// A click on a link inside an iframe is told exactly like a click in the
// main frame, so the decision waits for the main frame to start a load
// (decide_main_frame_navigation) and is looked up there by address.
NavigationRequest read_navigation(WebviewRecord& record,
                                  WebKitNavigationAction* action,
                                  std::string target) {
  NavigationRequest request;
  request.url = std::move(target);
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      request.kind = NavigationRequest::Kind::kLink;
      break;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      request.kind = NavigationRequest::Kind::kForm;
      break;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      request.kind = NavigationRequest::Kind::kBackForward;
      break;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      request.kind = NavigationRequest::Kind::kReload;
      break;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
      request.kind = NavigationRequest::Kind::kOther;
      break;
  }
  request.user_gesture = webkit_navigation_action_is_user_gesture(action);
  request.mouse_button = webkit_navigation_action_get_mouse_button(action);
  request.redirect = webkit_navigation_action_is_redirect(action);
  WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
  SoupMessageHeaders* headers =
      uri_request ? webkit_uri_request_get_http_headers(uri_request) : nullptr;
  const char* referrer =
      headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  request.referrer = referrer ? referrer : "";
  request.dropped = record.drops.dropped_link(
      request.url, request.kind == NavigationRequest::Kind::kOther,
      request.user_gesture);
  return request;
}

// Keeps what the engine told of a navigation until the main frame starts
// one; the latest question for an address counts.
void remember_navigation(WebviewRecord& record, NavigationRequest request) {
  // Subframes of a busy page ask too; what they asked is of no use beyond
  // the main frame's next start.
  constexpr size_t kMaxAsked = 64;
  std::erase_if(record.asked, [&](const NavigationRequest& earlier) {
    return earlier.url == request.url;
  });
  if (record.asked.size() >= kMaxAsked) record.asked.erase(record.asked.begin());
  record.asked.push_back(std::move(request));
}

// New-window requests (target=_blank links, a form with a target) are
// answered by the webview's hook; only a popup lets the engine go on to
// "create" (on_create), where the hook is asked again. Navigations are let
// through here, but for one: a file dropped on the webview that the page
// did not take, which the engine loads on its own (a navigation of kind
// "other" without a user gesture, to the file's address) and which is
// refused while the drop is armed. WebKitGTK asks this question for
// subframes too and does not say which frame a decision is for, so
// main-frame navigations are reported and decided at the main-frame-only
// load events below instead; here they are only remembered, but for the
// user's links and forms that early_refusal.h can refuse before they
// start.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return download_if_unshowable(decision) ? TRUE : FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (record->backend->answer_new_window(*record, action) ==
        NewWindowAction::kPopup) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (action == nullptr) return FALSE;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string target = uri ? uri : "";
  const bool other = webkit_navigation_action_get_navigation_type(action) ==
                     WEBKIT_NAVIGATION_TYPE_OTHER;
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  if (record->drops.refuse(target, other, gesture)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  record->download_gate.told(target, gesture);
  if (record->hooks.decide_navigation) {
    NavigationRequest request = read_navigation(*record, action, target);
    const bool held = refuse_before_start(*record, decision, action, request);
    // Remembered even when held: a held navigation let through may yet be
    // the main frame's, and is then decided at its start.
    remember_navigation(*record, std::move(request));
    if (held) return TRUE;
  }
  return FALSE;
}

// window.open, and the engine's next step after a new-window decision we
// let through. A null answer makes window.open return null.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action,
                     void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  GtkBackend* backend = record->backend;
  if (backend->answer_new_window(*record, action) != NewWindowAction::kPopup)
    return nullptr;
  GtkWidget* popup = nullptr;
  run_guarded("popup", [&] { popup = backend->open_popup(*record); });
  return popup;
}

// Tells the navigation hook where the main frame is going. A refusal stops
// the load before it commits.
void announce_navigation(WebviewRecord& record, WebKitWebView* view,
                         const std::string& target) {
  record.announce_pending = false;
  if (!record.hooks.on_navigation) return;
  bool go_ahead = true;
  run_guarded("navigation hook",
              [&] { go_ahead = record.hooks.on_navigation(target); });
  if (!go_ahead) webkit_web_view_stop_loading(view);
}

// Server redirects, as WebKitGTK 2.50 tells them (measured with a probe
// over 780 loads: our own loads and the page's, links, same-site and
// cross-site, chains of two, and redirects back to the very address asked
// for): each hop of the main frame's load gives exactly one "sent-request"
// of the main resource that carries the redirect's response, then exactly
// one WEBKIT_LOAD_REDIRECTED, in that order, both after the resource's
// "resource-load-started". At WEBKIT_LOAD_REDIRECTED the main resource's
// address is the hop's target, but get_uri() is not always: when the
// page's own navigation to A is sent back to A, it still names the page
// that navigated. So a hop is announced from the request that followed
// the redirect, once: a WEBKIT_LOAD_REDIRECTED with no such request since
// the last one repeats a notice and tells nothing new, whatever its
// address. A redirect to the address just announced is a hop like any
// other.
void on_main_resource_sent_request(WebKitWebResource*,
                                   WebKitURIRequest* request,
                                   WebKitURIResponse* redirected,
                                   void* data) noexcept {
  if (!redirected) return;
  const char* uri = webkit_uri_request_get_uri(request);
  static_cast<WebviewRecord*>(data)->redirect_target = uri ? uri : "";
}

void forget_main_resource(WebviewRecord& record) {
  if (record.main_resource) {
    g_signal_handlers_disconnect_by_data(record.main_resource.get(), &record);
  }
  record.main_resource.reset();
  record.redirect_target.reset();
}

void follow_main_resource(WebviewRecord& record, WebKitWebResource* resource) {
  if (record.main_resource.get() == resource) return;
  forget_main_resource(record);
  record.main_resource = GObjectPtr<WebKitWebResource>::share(resource);
  g_signal_connect(resource, "sent-request",
                   G_CALLBACK(&on_main_resource_sent_request), &record);
}

}  // namespace

NavigationVerdict ask_navigation_decision(WebviewRecord& record,
                                          NavigationRequest request) {
  request.from = record.error_page_shown ? "" : record.committed_url;
  NavigationVerdict verdict = NavigationVerdict::kAllow;
  run_guarded("navigation decision",
              [&] { verdict = record.hooks.decide_navigation(request); });
  return verdict;
}

namespace {

// Asks the window's navigation decision about the main frame's load of
// `target`, which the page (or the user, another window, a drop) started:
// what the engine told of it when it asked is looked up by address.
// False when the load was stopped: the current page stays, and the
// desktop's browser may get the address instead. Stopped here, the load
// ends as cancelled before anything commits, and the page keeps running
// with its state (measured end to end), but its own requests under way
// end too (which is why early_refusal.h refuses what it can before the
// start); the request itself may already be on its way, so the other site
// may see it once.
bool decide_main_frame_navigation(WebviewRecord& record, WebKitWebView* view,
                                  const std::string& target) {
  std::vector<NavigationRequest> asked = std::exchange(record.asked, {});
  if (!record.hooks.decide_navigation) return true;
  auto told = std::find_if(asked.rbegin(), asked.rend(),
                           [&](const NavigationRequest& request) {
                             return request.url == target;
                           });
  // Loads the engine starts without asking (a page restored from the
  // back-forward cache) are the engine's own.
  if (told == asked.rend()) return true;
  const NavigationVerdict verdict =
      ask_navigation_decision(record, std::move(*told));
  if (verdict == NavigationVerdict::kAllow) return true;
  record.announce_pending = false;
  webkit_web_view_stop_loading(view);
  if (verdict == NavigationVerdict::kOpenExternal) {
    GtkBackend* backend = record.backend;
    // From the loop, after the engine has finished with its signal.
    backend->post_to_ui(
        [backend, target] { (void)backend->open_external(target); });
  }
  return false;
}

// When the page itself navigates, get_uri() still names the current
// document as the main frame's load starts; the target is known for sure
// once the main resource's request starts. Loads without a request (history
// restored from the back-forward cache, about:blank) are announced at
// their commit, and loads that fail first, at their failure.
void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource,
                              WebKitURIRequest*, void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  if (webkit_web_view_get_main_resource(view) != resource) return;
  follow_main_resource(*record, resource);
  if (!record->announce_pending) return;
  const std::string target = webkit_web_resource_get_uri(resource);
  if (!decide_main_frame_navigation(*record, view, target)) return;
  announce_navigation(*record, view, target);
}

// The target of the redirect the engine announces now, if it is news.
std::optional<std::string> redirect_hop(WebviewRecord& record,
                                        WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  if (resource != nullptr && resource != record.main_resource.get()) {
    // A main resource whose start we did not see (it never happened in
    // the measurements): the engine's notice is all there is.
    follow_main_resource(record, resource);
    const char* uri = webkit_web_resource_get_uri(resource);
    return std::string(uri ? uri : "");
  }
  return std::exchange(record.redirect_target, std::nullopt);
}

// Why a load failed, in the error page's terms.
FailedLoad describe_failure(const char* uri, const GError* error,
                            GTlsCertificateFlags tls_errors) {
  FailedLoad failed;
  failed.url = uri ? uri : "";
  failed.detail = error && error->message ? error->message : "";
  if (tls_errors != 0 || (error && error->domain == G_TLS_ERROR)) {
    failed.kind = LoadFailure::kInsecure;
    const GTlsCertificateFlags flags = tls_errors;
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY)
      failed.detail = "Its certificate is for another site.";
    else if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA)
      failed.detail = "Its certificate is not from an authority this "
                      "computer trusts.";
    else if (flags & G_TLS_CERTIFICATE_EXPIRED)
      failed.detail = "Its certificate has expired.";
    else if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED)
      failed.detail = "Its certificate is not valid yet.";
    else if (flags & G_TLS_CERTIFICATE_REVOKED)
      failed.detail = "Its certificate has been revoked.";
    else if (flags & G_TLS_CERTIFICATE_INSECURE)
      failed.detail = "Its certificate uses an insecure algorithm.";
    return failed;
  }
  if (!g_network_monitor_get_network_available(g_network_monitor_get_default())) {
    failed.kind = LoadFailure::kOffline;
    return failed;
  }
  if (!error) return failed;
  if (error->domain == G_RESOLVER_ERROR) {
    failed.kind = LoadFailure::kNameNotResolved;
  } else if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_HOST_NOT_FOUND:
        failed.kind = LoadFailure::kNameNotResolved;
        break;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        failed.kind = LoadFailure::kOffline;
        break;
      case G_IO_ERROR_TIMED_OUT:
        failed.kind = LoadFailure::kTimedOut;
        break;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
        failed.kind = LoadFailure::kRefused;
        break;
      default:
        break;
    }
  }
  return failed;
}

// Shows our page in place of the failed load, at the failing address: the
// back-forward list and the address stay the engine's. The document's own
// address is a data: URL, whose origin is opaque: an about:blank document
// (no base address) would take its opener's origin in a popup, and the
// page that opened the popup could read it. So it is no site's document,
// reachable by no other page, judged by no origin the access policy admits.
constexpr char kErrorPageBase[] = "data:text/html,";

void show_error_page(WebviewRecord& record, WebKitWebView* view,
                     const FailedLoad& failed) {
  const std::string html =
      error_page_html(failed, record.backend->product_name());
  record.failed_uri = failed.url;
  record.error_page_requested = true;
  webkit_web_view_load_alternate_html(view, html.c_str(), failed.url.c_str(),
                                      kErrorPageBase);
}

gboolean on_load_failed_with_tls_errors(WebKitWebView*, const char*,
                                        GTlsCertificate*,
                                        GTlsCertificateFlags errors,
                                        void* data) noexcept {
  // Never excepted: the page follows from the load-failed signal the engine
  // sends next.
  static_cast<WebviewRecord*>(data)->tls_errors = errors;
  return FALSE;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent,
                        const char* failing_uri, GError* error,
                        void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  const GTlsCertificateFlags tls_errors =
      std::exchange(record->tls_errors, GTlsCertificateFlags(0));
  // Loads that went nowhere rather than failed: cancelled (another load took
  // their place, or the navigation hook stopped them), interrupted by a
  // policy decision, or taken over by a plugin. The current page stays.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR,
                      WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR,
                      WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
    return FALSE;
  if (record->announce_pending)
    announce_navigation(*record, view, failing_uri ? failing_uri : "");
  show_error_page(*record, view,
                  describe_failure(failing_uri, error, tls_errors));
  return TRUE;  // instead of the engine's own text
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event,
                     void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED: {
      record->error_page_loading = false;
      // Our error page: shown at the failing address, no navigation.
      if (std::exchange(record->error_page_requested, false) &&
          view_uri(view) == record->failed_uri) {
        record->error_page_loading = true;
        record->announce_pending = false;
        break;
      }
      forget_main_resource(*record);
      // Our own loads are announced at once: their target is known.
      const std::string target = std::exchange(record->requested_uri, "");
      if (!target.empty() && view_uri(view) == target) {
        record->asked.clear();  // the shell's own load
        announce_navigation(*record, view, target);
      } else {
        record->announce_pending = true;
      }
      break;
    }
    case WEBKIT_LOAD_REDIRECTED:
      // A further start (see redirect_hop).
      if (auto target = redirect_hop(*record, view))
        announce_navigation(*record, view, *target);
      break;
    case WEBKIT_LOAD_COMMITTED: {
      record->error_page_shown = std::exchange(record->error_page_loading,
                                               false);
      if (record->error_page_shown) {
        // Our page is no document of any site: no page call made in it is
        // judged by an address the policy could admit.
        record->committed_url.clear();
      } else {
        if (record->announce_pending)
          announce_navigation(*record, view, view_uri(view));
        record->committed_url = view_uri(view);
        record->dialogs.page_gone();
        record->backend->downloads_page_gone(*record);
        record->failed_uri.clear();
        record->retries.reset();
      }
      const BackendHooks& hooks = record->backend->hooks();
      if (hooks.on_document_gone) {
        run_guarded("document gone handler",
                    [&] { hooks.on_document_gone(record->id); });
      }
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      record->announce_pending = false;
      break;
  }
}

// The engine asks for a drag's data as soon as the drag is over the
// webview (it needs it to answer the page's dragover); the addresses are
// kept for the drop. Runs before the engine's handler, which is connected
// after.
void on_drag_data_received(GtkWidget*, GdkDragContext* context, int, int,
                           GtkSelectionData* data, unsigned, unsigned,
                           void* user) noexcept {
  auto* record = static_cast<WebviewRecord*>(user);
  if (gtk_selection_data_get_target(data) !=
      gdk_atom_intern_static_string("text/uri-list")) {
    return;
  }
  int length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  record->drag = GObjectPtr<GdkDragContext>::share(context);
  record->drag_uris = bytes != nullptr && length > 0
                          ? uri_list_entries(std::string_view(
                                reinterpret_cast<const char*>(bytes),
                                static_cast<size_t>(length)))
                          : std::vector<std::string>{};
}

// Runs before the engine's drop handler (connected after ours), which then
// gives the page its drop event as usual. Arms the refusal of the engine's
// own load of a dropped file, and reports files dropped from outside the
// program to the window's listeners.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, int x, int y,
                      unsigned, void* user) noexcept {
  auto* record = static_cast<WebviewRecord*>(user);
  if (record->drag.get() != context) return FALSE;
  const std::vector<std::string> uris = std::move(record->drag_uris);
  record->drag.reset();
  record->drag_uris.clear();
  record->drops.arm(uris);
  // A drag that started in one of the program's own pages carries what the
  // page wrote, not files the user chose.
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;
  WindowEvent event;
  event.kind = WindowEvent::Kind::kDragDrop;
  for (const std::string& uri : uris) {
    std::string path = local_path(uri);
    if (!path.empty()) event.paths.push_back(std::move(path));
  }
  if (event.paths.empty()) return FALSE;
  // The webview's parent is the window's layout: its client area.
  int window_x = x;
  int window_y = y;
  if (GtkWidget* layout = gtk_widget_get_parent(widget)) {
    gtk_widget_translate_coordinates(widget, layout, x, y, &window_x,
                                     &window_y);
  }
  event.position = {static_cast<double>(window_x),
                    static_cast<double>(window_y)};
  record->backend->emit_window_event(record->window, event);
  return FALSE;
}

// Pages get no notifications, camera, microphone, location, clipboard
// reads or any other permission the engine would ask the user for.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                               void*) noexcept {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Notifications of the pages the engine let show one (the site's own
// origins) go to the desktop under the application's identity, not the
// engine's.
gboolean on_show_notification(WebKitWebView* view,
                              WebKitNotification* notification,
                              void* data) noexcept {
  static_cast<WebviewRecord*>(data)->backend->notifications().show(
      view, notification);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view,
                               WebKitWebProcessTerminationReason reason,
                               void* data) noexcept {
  auto* record = static_cast<WebviewRecord*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // The document and its page-side listeners died with the process.
  const BackendHooks& hooks = record->backend->hooks();
  if (hooks.on_document_gone) {
    run_guarded("document gone handler",
                [&] { hooks.on_document_gone(record->id); });
  }
  // The page it showed: the one our error page stood in for, if it did.
  const std::string shown =
      record->error_page_shown ? record->failed_uri : view_uri(view);
  if (record->crash_recovery.reload(record->hooks.after_crash,
                                    g_get_monotonic_time())) {
    record->requested_uri = view_uri(view);
    webkit_web_view_reload(view);
    return;
  }
  show_error_page(*record, view,
                  crash_failure(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                    ? ProcessEnd::kOutOfMemory
                                    : ProcessEnd::kCrashed,
                                shown));
}

}  // namespace

std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

WebviewRecord::~WebviewRecord() {
  forget_main_resource(*this);
  if (content) g_signal_handlers_disconnect_by_data(content.get(), this);
  if (view) {
    g_signal_handlers_disconnect_by_data(
        webkit_web_view_get_back_forward_list(WEBKIT_WEB_VIEW(view.get())),
        this);
    g_signal_handlers_disconnect_by_data(view.get(), this);
  }
}

void connect_webview_signals(WebviewRecord& record) {
  GtkWidget* view = record.view.get();
  if (record.take_file_drops) {
    g_signal_connect(view, "drag-data-received",
                     G_CALLBACK(&on_drag_data_received), &record);
    g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drag_drop), &record);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy),
                   &record);
  g_signal_connect(view, "create", G_CALLBACK(&on_create), &record);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), &record);
  g_signal_connect(view, "load-failed", G_CALLBACK(&on_load_failed), &record);
  g_signal_connect(view, "load-failed-with-tls-errors",
                   G_CALLBACK(&on_load_failed_with_tls_errors), &record);
  g_signal_connect(view, "resource-load-started",
                   G_CALLBACK(&on_resource_load_started), &record);
  g_signal_connect(view, "permission-request",
                   G_CALLBACK(&on_permission_request), &record);
  g_signal_connect(view, "show-notification",
                   G_CALLBACK(&on_show_notification), &record);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(&on_web_process_terminated), &record);
  fit_context_menus(record);
  watch_responsiveness(record);
  watch_fullscreen(record);
  watch_script_dialogs(record);
  connect_print(record);
  const std::string signal =
      std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect(record.content.get(), signal.c_str(),
                   G_CALLBACK(&on_script_message), &record);
}

Result<WebviewId> GtkBackend::create_webview(WindowId window_id,
                                             const WindowConfig& settings,
                                             WebviewSpec spec) {
  check_ui_thread();
  WindowRecord* window = find_window(window_id);
  if (!window) return Error{"window not found"};
  if (is_script_url(spec.url)) return Error{kScriptUrlRefused};

  auto web_settings = GObjectPtr<WebKitSettings>::take(webkit_settings_new());
  webkit_settings_set_enable_javascript(web_settings.get(),
                                        settings.javascript);
  // The inspector, and with it the context menu's "Inspect Element", only
  // in builds that have it.
  webkit_settings_set_enable_developer_extras(
      web_settings.get(), settings.devtools && kInspectorBuilt);
  if (settings.user_agent)
    webkit_settings_set_user_agent(web_settings.get(),
                                   settings.user_agent->c_str());
  // Zoom by Ctrl+wheel and Ctrl+plus/minus is off in the engine already.

  NewView made;
  made.label = spec.label;
  made.settings = web_settings.get();
  made.ephemeral = settings.incognito;
  made.take_file_drops = settings.drag_drop;
  made.transparent = settings.transparent;
  made.focus = settings.focus;
  made.position = spec.position;
  made.size = spec.size;
  auto record = add_webview(*window, made);
  if (!record) return record.error();
  record.value()->hooks = std::move(spec.hooks);
  record.value()->requested_uri = spec.url;
  record.value()->zoom_label = spec.label;
  zoom_->restore(*record.value());
  if (record.value()->hooks.on_page_state) watch_page_state(*record.value());
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(record.value()->view.get()),
                           spec.url.c_str());
  return record.value()->id;
}

Result<WebviewRecord*> GtkBackend::add_webview(WindowRecord& window,
                                               const NewView& made) {
  auto record = std::make_unique<WebviewRecord>();
  record->backend = this;
  record->id = next_webview_id_++;
  record->window = window.id;
  record->take_file_drops = made.take_file_drops;
  // One content manager per webview: the engine's message signal names no
  // webview, so the manager is what tells them apart.
  record->content = GObjectPtr<WebKitUserContentManager>::take(
      webkit_user_content_manager_new());
  if (page_api_) {
    webkit_user_content_manager_add_script(record->content.get(),
                                           page_api_script_.get());
    webkit_user_content_manager_add_script(record->content.get(),
                                           relay_script_.get());
    if (badge_script_)
      webkit_user_content_manager_add_script(record->content.get(),
                                             badge_script_.get());
    // In the relay's private world only: page scripts cannot post to it.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            record->content.get(), kMessageHandler, kBridgeWorld))
      return Error{"the page bridge could not be set up"};
  }
  if (!enable_image_paste(*record)) return Error{"image paste could not be set up"};
  watch_activations(*record);

  // A related view shares its opener's web process and website data, as
  // window.opener needs; it takes its ephemerality from the opener.
  record->view = GObjectPtr<GtkWidget>::take_floating(GTK_WIDGET(
      made.related
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", made.related,
                         "user-content-manager", record->content.get(),
                         "settings", made.settings, nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                         web_context_.get(), "user-content-manager",
                         record->content.get(), "settings", made.settings,
                         "is-ephemeral", made.ephemeral ? TRUE : FALSE,
                         nullptr)));
  if (!record->view) return Error{"the webview could not be created"};
  auto* view = WEBKIT_WEB_VIEW(record->view.get());
  gtk_widget_set_name(record->view.get(), made.label.c_str());
  if (made.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  connect_webview_signals(*record);
  connect_webview_input(*record);
  enable_spell_checking_on_first_use(record->view.get(), web_context_.get());

  gtk_layout_put(GTK_LAYOUT(window.layout.get()), record->view.get(),
                 to_widget_units(made.position.x),
                 to_widget_units(made.position.y));
  gtk_widget_set_size_request(record->view.get(),
                              std::max(1, to_widget_units(made.size.width)),
                              std::max(1, to_widget_units(made.size.height)));
  gtk_widget_show(record->view.get());

  // The window's first webview takes the keyboard focus when the window
  // does; GTK gives it to no child by itself.
  if (window.webviews.empty() && made.focus)
    gtk_widget_grab_focus(record->view.get());
  window.webviews.push_back(record->id);
  WebviewRecord* added = record.get();
  webviews_.emplace(record->id, std::move(record));
  return added;
}

Status GtkBackend::navigate(WebviewId id, const std::string& url) {
  check_ui_thread();
  WebviewRecord* record = find_webview(id);
  if (!record) return Error{"webview not found"};
  if (is_script_url(url)) return Error{kScriptUrlRefused};
  // The program's own load of a file that was dropped earlier goes ahead.
  record->drops.disarm();
  record->requested_uri = url;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(record->view.get()), url.c_str());
  return Status::ok_status();
}

Status GtkBackend::set_visible(WebviewId id, bool visible) {
  check_ui_thread();
  WebviewRecord* record = find_webview(id);
  if (!record) return Error{"webview not found"};
  gtk_widget_set_visible(record->view.get(), visible);
  follow_find_bar(*record);
  return Status::ok_status();
}

Status GtkBackend::focus(WebviewId id) {
  check_ui_thread();
  WebviewRecord* record = find_webview(id);
  if (!record) return Error{"webview not found"};
  gtk_widget_grab_focus(record->view.get());
  return Status::ok_status();
}

Status GtkBackend::set_position(WebviewId id, LogicalPosition position) {
  check_ui_thread();
  WebviewRecord* record = find_webview(id);
  WindowRecord* window = record ? find_window(record->window) : nullptr;
  if (!window) return Error{"webview not found"};
  gtk_layout_move(GTK_LAYOUT(window->layout.get()), record->view.get(),
                  to_widget_units(position.x), to_widget_units(position.y));
  follow_find_bar(*record);
  return Status::ok_status();
}

Status GtkBackend::set_size(WebviewId id, LogicalSize size) {
  check_ui_thread();
  WebviewRecord* record = find_webview(id);
  if (!record) return Error{"webview not found"};
  // A child's request in a GtkLayout does not raise the window's minimum.
  gtk_widget_set_size_request(record->view.get(),
                              std::max(1, to_widget_units(size.width)),
                              std::max(1, to_widget_units(size.height)));
  follow_find_bar(*record);
  return Status::ok_status();
}

Status GtkBackend::evaluate_script(WebviewId id, const std::string& script,
                                   ScriptWorld world) {
  check_ui_thread();
  WebviewRecord* record = find_webview(id);
  if (!record) return Error{"webview not found"};
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(record->view.get()), script.data(),
      static_cast<gssize>(script.size()),
      world == ScriptWorld::kBridge ? kBridgeWorld : nullptr, nullptr, nullptr,
      nullptr, nullptr);
  return Status::ok_status();
}

}  // namespace nuve::shell::gtk
