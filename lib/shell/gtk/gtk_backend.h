#ifndef NUVE_SHELL_GTK_GTK_BACKEND_H_
#define NUVE_SHELL_GTK_GTK_BACKEND_H_

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "shell/port/backend.h"
#include "shell/gtk/appearance.h"
#include "shell/gtk/data_folder.h"
#include "shell/gtk/desktop_notifications.h"
#include "shell/gtk/download_question.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/drop.h"
#include "shell/gtk/find_bar.h"
#include "shell/gtk/focus_handover.h"
#include "shell/gtk/fullscreen_notice.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/instance.h"
#include "shell/gtk/launcher_badge.h"
#include "shell/gtk/session_cookies.h"
#include "shell/gtk/ui_queue.h"
#include "shell/gtk/unresponsive_bar.h"
#include "shell/gtk/window_state.h"
#include "shell/gtk/zoom_store.h"
#include "shell/port/crash_recovery.h"
#include "shell/port/dialog_gate.h"
#include "shell/port/download_gate.h"
#include "shell/port/print_gate.h"
#include "shell/port/retry.h"
#include "shell/port/shortcuts.h"
#include "shell/port/zoom.h"

namespace nuve::shell::gtk {

using UserScriptPtr = BoxedPtr<WebKitUserScript, &webkit_user_script_ref,
                               &webkit_user_script_unref>;

// The private script world of the bridge relay; pages cannot reach it.
// A reply object of a page's posted message, released when dropped.
using ReplyPtr =
    BoxedPtr<WebKitScriptMessageReply, &webkit_script_message_reply_ref,
             &webkit_script_message_reply_unref>;

inline constexpr char kBridgeWorld[] = "nuve-bridge";
// The script message handler the relay posts to.
inline constexpr char kMessageHandler[] = "nuve";
// The remembered zoom levels, in the same folder.
inline constexpr char kZoomFileName[] = "zoom.json";
// The main window's size, place and state when it last closed.
inline constexpr char kWindowFileName[] = "window.json";

class GtkBackend;

// One toplevel: a GtkWindow holding a GtkLayout, whose children (the
// webviews) are placed at absolute positions. A GtkLayout, not a GtkFixed:
// the children's size requests must not become the window's minimum size.
struct WindowRecord {
  GtkBackend* backend = nullptr;
  WindowId id = 0;
  std::string label;
  GObjectPtr<GtkWidget> window;
  GObjectPtr<GtkWidget> layout;
  // The inner size last reported (physical pixels); before the first
  // allocation, the configured size.
  PhysicalSize reported_size;
  LogicalSize initial_size;
  bool allocated = false;
  bool size_check_queued = false;
  int scale = 1;
  bool has_position = false;
  int x = 0;
  int y = 0;
  // Asked to stay above other windows; GTK 3 cannot be asked whether it is.
  bool keep_above = false;
  // A popup's one webview fills its client area (popups.cc).
  bool popup = false;
  std::vector<WebviewId> webviews;
  // Made at the first Ctrl+F (find_bar.cc).
  std::unique_ptr<FindBar> find_bar;
  KeysSeen keys_seen;
  // Made at need (download_question.cc, fullscreen_notice.cc).
  std::unique_ptr<DownloadQuestion> download_question;
  std::unique_ptr<FullscreenNotice> fullscreen_notice;

  ~WindowRecord();
};

struct WebviewRecord {
  GtkBackend* backend = nullptr;
  WebviewId id = 0;
  WindowId window = 0;
  GObjectPtr<GtkWidget> view;
  GObjectPtr<WebKitUserContentManager> content;
  // From its spec; a popup's on_new_window from its PopupSpec.
  WebviewHooks hooks;
  // What the page-state watch knows beyond the engine's properties (see
  // page_state.cc): the committed document's address, same-document
  // changes included, and whether its certificate was accepted.
  std::string page_url;
  bool page_secure = false;
  // What the engine told of the navigations it asked about since the main
  // frame last started one, newest last: its question does not say which
  // frame a navigation is for (see gtk_webview.cc).
  std::vector<NavigationRequest> asked;
  // The address at the last WEBKIT_LOAD_COMMITTED: get_uri() already names
  // the next document while the current one still runs and posts.
  std::string committed_url;
  // The main frame started a load whose target the navigation hook has not
  // been told yet (see gtk_webview.cc).
  bool announce_pending = false;
  // What the backend itself last asked the webview to load.
  std::string requested_uri;
  // The main resource of the main frame's current load, whose requests
  // tell its server redirects (see gtk_webview.cc), and the target of a
  // redirect it followed that the hook has not been told yet.
  GObjectPtr<WebKitWebResource> main_resource;
  std::optional<std::string> redirect_target;
  // The address whose failed load our error page stands in for (see
  // gtk_webview.cc): asked for, loading, or shown. Its load is no
  // navigation of the page's and is not announced.
  std::string failed_uri;
  bool error_page_requested = false;
  bool error_page_loading = false;
  bool error_page_shown = false;
  // Why the engine refused the certificate of the load failing now.
  GTlsCertificateFlags tls_errors = GTlsCertificateFlags(0);
  // Automatic retries of a failed load when the network comes back.
  RetryBackoff retries;
  // The reloads its web process's deaths made (hooks.after_crash).
  CrashRecovery crash_recovery;
  // The drag over the webview and the addresses it offers: the engine reads
  // them as the drag enters, before any drop.
  GObjectPtr<GdkDragContext> drag;
  std::vector<std::string> drag_uris;
  // Dropped files the engine must not load in the main frame.
  DropGuard drops;
  // Whether it takes files dropped on it (its window's setting); a popup
  // it opens does the same.
  bool take_file_drops = true;
  // The popup it has open (one at a time), 0 for none: the engine runs a
  // popup's page with its opener's content manager, so the popup's posts
  // reach this record's handler.
  WebviewId popup = 0;
  // The label its zoom level is remembered under; "" for popups.
  std::string zoom_label;
  WheelZoom wheel_zoom;
  // Its "not responding" bar and the watch behind it (unresponsive_bar.cc).
  std::unique_ptr<UnresponsiveBar> unresponsive;
  // What its page may start on its own: downloads, dialogs.
  DownloadGate download_gate;
  DialogGate dialogs;

  ~WebviewRecord();
};

class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  Status init(const AppContext& context, BackendHooks hooks) override;
  void run(std::function<void()> on_ready) override;

  bool on_ui_thread() const override;
  bool post_to_ui(std::function<void()> task) override;
  bool post_to_ui_after(std::chrono::milliseconds delay,
                        std::function<void()> task) override;
  void spawn_task(std::function<void()> task) override;

  std::string local_origin() const override;

  Result<WindowId> create_window(const WindowConfig& config,
                                 const Icon& icon) override;
  Result<PhysicalSize> inner_size(WindowId window) override;
  Result<double> scale_factor(WindowId window) override;
  Result<WindowGeometry> window_geometry(WindowId window) override;
  Result<WindowState> window_state(WindowId window) override;
  Status toggle_maximize(WindowId window) override;
  std::vector<Monitor> monitors() override;
  Result<std::optional<Monitor>> window_monitor(WindowId window) override;
  std::optional<PhysicalPosition> cursor_position() override;

  Result<WebviewId> create_webview(WindowId window,
                                   const WindowConfig& settings,
                                   WebviewSpec spec) override;
  Status navigate(WebviewId webview, const std::string& url) override;
  Status set_visible(WebviewId webview, bool visible) override;
  Status focus(WebviewId webview) override;
  Status set_position(WebviewId webview, LogicalPosition position) override;
  Status set_size(WebviewId webview, LogicalSize size) override;
  Result<LogicalRect> webview_bounds(WebviewId webview) override;
  Status toggle_devtools(WebviewId webview) override;
  Status evaluate_script(WebviewId webview, const std::string& script,
                         ScriptWorld world) override;

  Status close_window(WindowId window) override;
  Status open_external(const std::string& url) override;
  Status set_badge(const AppBadge& badge) override;

  // Called from the GLib signal handlers (UI thread).
  void window_allocated(WindowRecord& window);
  void window_size_changed(WindowRecord& window);
  void window_scale_changed(WindowRecord& window);
  void window_destroyed(WindowId id);
  // The toolkit's settings changed, or the desktop's preference did
  // (theme.cc): windows hear of a switch between light and dark.
  void theme_changed();
  void desktop_scheme_changed(ColorScheme scheme);
  // The theme windows and pages are shown in (gtk_window_queries.cc).
  Theme shown_theme() const;
  // Brings the configured window forward, as far as the desktop allows:
  // another start of the application asked for it.
  void present_primary_window();
  // A notification of ours was clicked: the configured window comes to the
  // front with its own webview focused; `token` is the desktop's
  // activation token ("" for none).
  void raise_for_notification(const std::string& token);
  // The configured window is about to close while downloads run: asks the
  // user first (quit_dialog.cc). True: the close waits for the answer.
  bool hold_close_for_downloads(WindowRecord& window);
  // The user chose to cancel the downloads and quit: the configured window
  // closes once they have ended.
  void let_downloads_go();
  DesktopNotifications& notifications() { return *notifications_; }
  void emit_window_event(WindowId id, const WindowEvent& event);
  const BackendHooks& hooks() const { return hooks_; }
  // The window of the webview shown by `view`, if it is one of ours.
  std::optional<WindowId> window_of(WebKitWebView* view) const;
  // Asks `opener`'s hook what becomes of a page's new-window request and
  // carries out every answer but kPopup (popups.cc).
  NewWindowAction answer_new_window(WebviewRecord& opener,
                                    WebKitNavigationAction* action);
  // Opens a popup window for a page of `opener` and returns its webview
  // for the engine's "create" signal, or null (popups.cc).
  GtkWidget* open_popup(WebviewRecord& opener);
  // The engine says a popup's page may be shown: its window features are
  // known (popups.cc).
  void popup_ready(WebviewId popup);
  // The webview whose page posted a message with `opener_depth` to the
  // bridge of `owner`: `owner` itself at depth 0, else down the chain of
  // popups it opened; nullptr when that popup is gone.
  WebviewRecord* poster(WebviewRecord& owner, int opener_depth);
  // A popup's page asked to close its window (window.close()).
  void popup_close_requested(WebviewId popup);
  const std::shared_ptr<UiQueue>& ui_queue() const { return queue_; }
  const std::string& product_name() const { return product_name_; }
  StorageState storage_state() const override { return storage_.state(); }
  // The engine changed a cookie: it writes the sign-in store now.
  void cookies_changed();
  // The window's own keys (keys.cc): the webview shown by `widget`, the
  // remembered zoom levels, and what the shortcuts do.
  WebviewRecord* webview_of(GtkWidget* widget);
  WebviewRecord* webview_by_id(WebviewId id);
  WindowRecord* window_record(WindowId id) { return find_window(id); }
  ZoomStore& zoom_store() { return *zoom_; }
  void close_primary_window();
  void reload(WebviewRecord& record, bool bypass_cache);
  void find(WebviewRecord& record, Shortcut shortcut);
  // Opens the print dialog for `record`'s page, if the gate lets it
  // (print.cc); `given`: the engine's operation for a page's print().
  void print(WebviewRecord& record, PrintRequester who,
             WebKitPrintOperation* given = nullptr);
  // A webview moved, was resized or hidden: a find bar over it follows.
  void follow_find_bar(WebviewRecord& record);
  // Downloads of foreign pages (held_downloads.cc): whether one goes,
  // the user's answer, and a page that went.
  DownloadGate::Start admit_download(WebKitWebView* view, uint64_t id,
                                     const std::string& url);
  void answer_downloads(WebviewId owner, bool allow);
  void downloads_page_gone(WebviewRecord& record);
  // The network changed; `available`: as GLib sees it now.
  void network_changed(bool available);
  // The network has been up for a while: failed loads are tried again.
  void retry_failed_loads();

 private:
  void check_ui_thread(
      std::source_location at = std::source_location::current()) const;
  // Hands over to a running instance (and ends the process) or makes this
  // one the instance that owns the data folder.
  Status claim_instance(const AppContext& context);
  // How a write of the shell's own files in the data folder went.
  void data_file_written(const std::string& path, const char* what,
                         const GError* error);
  // Notifications, the badge and its page script (desktop.cc).
  void hook_up_desktop(const AppContext& context);
  WindowRecord* find_window(WindowId id);
  WebviewRecord* find_webview(WebviewId id);
  // What a new webview is made from (gtk_webview.cc).
  struct NewView {
    std::string label;
    WebKitSettings* settings = nullptr;
    // A popup's opener: the new view shares its web process and data.
    WebKitWebView* related = nullptr;
    bool ephemeral = false;
    bool take_file_drops = true;
    bool transparent = false;
    bool focus = true;
    LogicalPosition position;
    LogicalSize size;
  };
  // Adds a webview to `window` without loading anything.
  Result<WebviewRecord*> add_webview(WindowRecord& window, const NewView& made);

  std::shared_ptr<UiQueue> queue_;
  GThreadPool* pool_ = nullptr;
  bool initialized_ = false;
  bool running_ = false;
  bool page_api_ = true;
  BackendHooks hooks_;
  GObjectPtr<WebKitWebContext> web_context_;
  // Its session cookies, kept across a restart of the network process.
  std::unique_ptr<SessionCookies> session_cookies_;
  GObjectPtr<GApplication> application_;
  // The data folder, checked and locked (data_folder.h), and what went
  // wrong there.
  DataFolder data_;
  StorageReport storage_;
  std::string primary_label_;
  std::string product_name_;
  unsigned retry_timer_ = 0;
  UserScriptPtr page_api_script_;
  UserScriptPtr relay_script_;
  // Only in documents of the site's own origins (hooks_.site_origins).
  UserScriptPtr badge_script_;
  std::unique_ptr<DesktopNotifications> notifications_;
  std::unique_ptr<LauncherBadge> badge_;
  std::unique_ptr<Downloads> downloads_;
  // The question asked before closing over running downloads, while shown;
  // and whether the user has let them go.
  GtkWidget* quit_dialog_ = nullptr;
  bool downloads_let_go_ = false;
  unsigned let_go_timer_ = 0;
  std::unique_ptr<ZoomStore> zoom_ = std::make_unique<ZoomStore>("");
  std::unique_ptr<WindowStateStore> window_state_ =
      std::make_unique<WindowStateStore>("");
  std::map<WindowId, std::unique_ptr<WindowRecord>> windows_;
  // Light or dark (theme.cc): a configured theme, else the desktop's
  // preference, else GTK's own settings, whose preference for dark
  // variants is kept here while the desktop's stands in for it.
  Theme configured_theme_ = Theme::kSystem;
  ColorScheme desktop_scheme_ = ColorScheme::kNoPreference;
  std::optional<bool> toolkit_prefers_dark_;
  std::optional<Theme> announced_theme_;
  PrintGate print_gate_;
  std::map<WebviewId, std::unique_ptr<WebviewRecord>> webviews_;
  WindowId next_window_id_ = 1;
  WebviewId next_webview_id_ = 1;
  // The desktop's light/dark preference; last, so it goes first: its
  // answers reach the windows above.
  std::unique_ptr<DesktopAppearance> appearance_;
};

// Connects a webview's engine signals to `record` (gtk_webview.cc); when the
// record takes file drops, also the drop handling that keeps the engine
// from loading dropped files and reports them to the window's listeners.
void connect_webview_signals(WebviewRecord& record);

// The address the webview names now: the pending load's, once one is asked
// for (see WebviewRecord::committed_url).
std::string view_uri(WebKitWebView* view);

// Shows the shell's notice while `record`'s page is full screen, and lets
// Escape always leave it (fullscreen_notice.cc).
void watch_fullscreen(WebviewRecord& record);

// Answers `record`'s script dialogs, which the user can stop
// (script_dialogs.cc).
void watch_script_dialogs(WebviewRecord& record);

// What `record`'s hooks.decide_navigation answers for `request`, asked as
// for its main frame, from the document it shows now (gtk_webview.cc).
NavigationVerdict ask_navigation_decision(WebviewRecord& record,
                                          NavigationRequest request);

// Tells `record`'s hooks.on_page_state what its main frame shows whenever that
// may have changed (page_state.cc). Call once, before the first load.
void watch_page_state(WebviewRecord& record);

// Sends a page's window.print() through the backend's print dialog
// (print.cc).
void connect_print(WebviewRecord& record);

// Whether GTK shows a dark theme: GTK_THEME ("name" or "name:variant")
// overrides the settings when set; otherwise the settings' theme name and
// their preference for a dark variant decide. A theme named "*-dark" is
// dark either way.
Theme theme_from_settings(std::string_view gtk_theme_env,
                          std::string_view theme_name, bool prefer_dark);

// Rounds a logical coordinate to GTK's integer units, NaN and overflow safe.
int to_widget_units(double value);

// A length in GTK's units as physical pixels at `scale` (negative lengths
// as 0, scales below 1 as 1).
uint32_t to_physical(int logical, int scale);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_GTK_BACKEND_H_
