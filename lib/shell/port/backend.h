#ifndef NUVE_SHELL_PORT_BACKEND_H_
#define NUVE_SHELL_PORT_BACKEND_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "shell/port/storage.h"
#include "shell/types.h"

// The platform half of the shell. One implementation per windowing system;
// the build picks it (make_default_backend). Plain values and ids only: no
// toolkit type crosses this interface.
//
// Threads: every method except on_ui_thread, post_to_ui, post_to_ui_after
// and spawn_task is called on the UI thread only; the portable layer (shell/app.h) does the
// hop.

namespace nuve::shell {

using WindowId = uint64_t;
using WebviewId = uint64_t;

// A notification of one window, delivered on the UI thread.
struct WindowEvent {
  enum class Kind {
    kResized,  // `size` holds the new inner size
    kMoved,
    kCloseRequested,
    kDestroyed,
    kFocused,
    kUnfocused,
    kScaleFactorChanged,  // `scale_factor` holds the new factor
    kThemeChanged,
    kDragDrop,  // files from outside the program were dropped on the window
    // A download that started in one of the window's webviews: it has its
    // file, the file is complete, or it stopped (`download`).
    kDownloadStarted,
    kDownloadFinished,
    kDownloadFailed,
  };
  Kind kind = Kind::kResized;
  PhysicalSize size;
  double scale_factor = 1.0;
  // kDragDrop: the dropped files' paths, in the order the drag gave them,
  // and where they were dropped, in logical pixels from the top-left corner
  // of the client area.
  std::vector<std::string> paths;
  LogicalPosition position;
  // kDownload*: the download's id (from 1, one per download of the run),
  // the address it came from, its file's name and path ("" before it has
  // one) and, when it failed, why.
  struct Download {
    uint64_t id = 0;
    std::string url;
    std::string name;
    std::string path;
    std::string error;
  } download;
};

// Where a window is, as far as the windowing system tells its clients.
struct WindowGeometry {
  // The client area's and the frame's top-left corners on the screen;
  // nullopt where the system keeps global positions from clients (Wayland)
  // and while the window is not shown.
  std::optional<PhysicalPosition> inner_position;
  std::optional<PhysicalPosition> outer_position;
  // The window with its frame; the client area while it is not shown.
  PhysicalSize outer_size;
  // The smallest client area the window accepts; nullopt for none.
  std::optional<PhysicalSize> min_inner_size;
};

// What a window is, as its flags and the system's answers say now.
struct WindowState {
  std::string title;
  Theme theme = Theme::kLight;  // kLight or kDark, never kSystem
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool focused = false;
  bool visible = false;
  bool enabled = true;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool always_on_top = false;
};

// One monitor of the display.
struct Monitor {
  std::optional<std::string> name;  // nullopt when the system gives none
  PhysicalRect bounds;
  // What windows may cover: the bounds less panels and docks.
  PhysicalRect work_area;
  double scale_factor = 1.0;
  bool primary = false;
};

// What the application's launcher entry shows (the Badging API): nothing,
// a mark without a number (a dot, where the desktop has one), or a count.
struct AppBadge {
  enum class Kind { kNone, kFlag, kCount };
  Kind kind = Kind::kNone;
  uint64_t count = 0;  // kCount only: from 1

  bool operator==(const AppBadge&) const = default;
};

// What becomes of a page's request for a new window.
enum class NewWindowAction {
  kDeny,      // nothing opens; window.open returns null
  kLoadHere,  // the address loads in the requesting webview instead
  kOpenExternal,  // the desktop's default browser opens the address; nothing
                  // opens here and window.open returns null
  kPopup,  // a popup window of the shell's own, whose one webview is
           // related to the requesting one (window.opener, postMessage)
};

// What a webview shows once the process that ran its page has died.
enum class AfterCrash {
  kReload,  // loads the page again, a few times in a short while at most
  kErrorPage,  // our error page for the page it showed, with "Reload"
};

// A page's request for a new window, as the engine describes it.
struct NewWindowRequest {
  std::string url;  // the engine's target address ("about:blank" for none)
  // The user followed a link (target=_blank); false for window.open, a
  // form with a target, and the rest.
  bool link_click = false;
  // The engine saw the user's own click or key press behind the request.
  bool user_gesture = false;
};

// What a webview's main frame shows now, as a toolbar tells it.
struct PageState {
  // The committed document's address, same-document changes
  // (history.pushState, fragments) included; never the address of a load
  // that has not committed. "" before the first commit.
  std::string url;
  std::string title;
  bool loading = false;  // from a load's start until it finished or failed
  bool can_go_back = false;
  bool can_go_forward = false;
  // https, with a certificate the engine accepted for the committed
  // document.
  bool secure = false;

  bool operator==(const PageState&) const = default;
};

// A main-frame navigation of a window's own webview before it starts, as
// the engine describes it; the core decides from these facts.
struct NavigationRequest {
  enum class Kind { kLink, kForm, kBackForward, kReload, kOther };
  std::string url;  // the engine's target address
  Kind kind = Kind::kOther;
  // The engine saw the user's own click or key press behind it.
  bool user_gesture = false;
  // The button of the click behind it: 0 none, 1 left, 2 middle, 3 right
  // (the context menu's "Open Link").
  unsigned mouse_button = 0;
  bool redirect = false;    // a server redirect of a navigation under way
  bool shell_load = false;  // the shell's own load: start address, navigate()
  bool dropped = false;     // a link (not a file) dropped on the page
  // The Referer the engine sends: the address of the document that asked
  // for the navigation, as far as its referrer policy shows it; "" none.
  std::string referrer;
  // The address of the document the main frame shows now, as committed;
  // "" when none has committed or the shell's error page is shown.
  std::string from;
};

// What becomes of such a navigation.
enum class NavigationVerdict {
  kAllow,
  kRefuse,        // the page stays; nothing loads
  kOpenExternal,  // the page stays; the desktop's default browser opens the
                  // address (http(s) only)
};

// Why navigate and create_webview refuse a javascript: address: loading one
// runs its script in whatever page the webview shows, a foreign site's
// included, and skips the engine's checks of where a page may go.
inline constexpr char kScriptUrlRefused[] = "javascript: URLs are not opened";

// What the portable layer hears from a webview and decides for it, and how
// the webview behaves: the backend keeps them for the webview's life.
struct WebviewHooks {
  // Called on the UI thread when the main frame is about to navigate, with
  // the engine's target address; returning false cancels the navigation.
  // Empty: every navigation goes ahead.
  std::function<bool(std::string_view url)> on_navigation;
  // Called on the UI thread before the main frame starts a navigation,
  // with how it came about. The backend carries out the answer
  // (kOpenExternal through open_external) for the main frame only; it may
  // ask before it knows the frame, so the answer must depend on the
  // request alone. Empty: every navigation goes ahead.
  std::function<NavigationVerdict(const NavigationRequest& request)>
      decide_navigation;
  // Called on the UI thread when a page asks for a new window (link
  // target, window.open). Empty: every request is denied. The backend
  // carries out the answer: kLoadHere navigates the webview to the address,
  // kOpenExternal hands it to open_external, kPopup makes a popup window
  // and reports it through BackendHooks::on_popup_opened.
  std::function<NewWindowAction(const NewWindowRequest& request)>
      on_new_window;
  // Called on the UI thread whenever the main frame's PageState may have
  // changed: a document committed, its title changed, a load started or
  // ended, the back-forward list changed, a same-document navigation. Not
  // throttled, and it may repeat a state. Empty: nobody is told.
  std::function<void(const PageState& state)> on_page_state;
  // Its context menu is the in-app browser's: history steps and "Open Page
  // in Browser" (port/context_menu.h).
  bool browser_menu = false;
  // When its page's process dies (port/crash_recovery.h).
  AfterCrash after_crash = AfterCrash::kReload;
};

// What a webview is made from.
struct WebviewSpec {
  std::string label;
  std::string url;  // start address, already serialised
  LogicalPosition position;
  LogicalSize size;
  WebviewHooks hooks;
};

// Where evaluated script runs: the page's own world, or the shell's private
// world that pages cannot reach (the bridge relay lives there).
enum class ScriptWorld { kPage, kBridge };

// Answers one page call. Used on the UI thread only; answered at most once.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string message) = 0;
};

// A message a page's relay posted, handed over unread: the core reads it
// (port/wire.h), so every backend and the fake feed the same reader.
struct PostedMessage {
  WebviewId webview = 0;
  // The posted string as the engine gave it; "" when it gave no string.
  std::string text;
  // The webview's address at its last committed load. A call whose document
  // is not the committed one is refused (navigation race); "" while the
  // webview shows a page of the shell's own (the error page).
  std::string committed_url;
  std::unique_ptr<ReplySink> reply;
};

// What the portable layer makes of a popup the backend opened.
struct PopupSpec {
  std::string label;  // of its window and its webview; "" to close it again
  std::function<NewWindowAction(const NewWindowRequest& request)>
      on_new_window;
};

// What the portable layer gives the backend at init.
struct BackendHooks {
  // A page's relay posted a message (UI thread).
  std::function<void(PostedMessage)> on_page_message;
  // A notification of a window (UI thread).
  std::function<void(WindowId, const WindowEvent&)> on_window_event;
  // The document a webview showed is gone: a new one committed, or its web
  // process ended (UI thread). What belonged to it goes with it.
  std::function<void(WebviewId)> on_document_gone;
  // The backend made popup window `window` with its webview `webview` for
  // a page of `opener` (UI thread), before the popup loads anything; the
  // answer names it and says how it treats new windows of its own.
  std::function<PopupSpec(WebviewId opener, WindowId window,
                          WebviewId webview)>
      on_popup_opened;
  // The asset served at `path` of the local origin, or nullopt (404).
  std::function<std::optional<Asset>(std::string_view path)> resolve_asset;
  // The site's origins ("https://host"), every page of which the access
  // policy admits: their pages get the desktop's notifications without a
  // prompt and the Badging API; no other page does.
  std::vector<std::string> site_origins;
  // The data folder's state changed: a problem arose or ended (UI thread).
  std::function<void(const StorageState&)> on_storage_changed;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Prepares the toolkit and the engine; fails without a display.
  virtual Status init(const AppContext& context, BackendHooks hooks) = 0;
  // Runs the event loop on the calling thread (which becomes the UI thread),
  // calls `on_ready` once it runs, and returns when the last window has
  // closed.
  virtual void run(std::function<void()> on_ready) = 0;

  // Any thread.
  virtual bool on_ui_thread() const = 0;
  // Queues `task` to the UI thread; false when the loop is gone.
  virtual bool post_to_ui(std::function<void()> task) = 0;
  // Queues `task` to the UI thread once `delay` has passed; false when the
  // loop is gone. A task whose time comes after the loop ended is dropped.
  virtual bool post_to_ui_after(std::chrono::milliseconds delay,
                                std::function<void()> task) = 0;
  // Runs `task` on a worker thread of the async task runner.
  virtual void spawn_task(std::function<void()> task) = 0;

  // The origin at which assets are served, e.g. "nuve://localhost".
  virtual std::string local_origin() const = 0;

  // UI thread only. A window with no webview yet.
  virtual Result<WindowId> create_window(const WindowConfig& config,
                                         const Icon& icon) = 0;
  virtual Result<PhysicalSize> inner_size(WindowId window) = 0;
  virtual Result<double> scale_factor(WindowId window) = 0;
  virtual Result<WindowGeometry> window_geometry(WindowId window) = 0;
  virtual Result<WindowState> window_state(WindowId window) = 0;
  // Maximises the window, or gives it its size back when it is maximised.
  // Carried out by the window manager: none may be running.
  virtual Status toggle_maximize(WindowId window) = 0;
  // The monitors of the display, in the system's order.
  virtual std::vector<Monitor> monitors() = 0;
  // The monitor the window is on; nullopt until it has been shown.
  virtual Result<std::optional<Monitor>> window_monitor(WindowId window) = 0;
  // Where the pointer is on the screen; nullopt where the system keeps that
  // from clients (Wayland).
  virtual std::optional<PhysicalPosition> cursor_position() = 0;

  // Destroys the window and its webviews as its closing would (listeners
  // hear kDestroyed), without asking anyone first.
  virtual Status close_window(WindowId window) = 0;
  // Hands an http(s) address to the desktop's default browser.
  virtual Status open_external(const std::string& url) = 0;

  virtual Result<WebviewId> create_webview(WindowId window,
                                           const WindowConfig& settings,
                                           WebviewSpec spec) = 0;
  virtual Status navigate(WebviewId webview, const std::string& url) = 0;
  virtual Status set_visible(WebviewId webview, bool visible) = 0;
  virtual Status focus(WebviewId webview) = 0;
  virtual Status set_position(WebviewId webview, LogicalPosition position) = 0;
  virtual Status set_size(WebviewId webview, LogicalSize size) = 0;
  // The webview's position in its window and its size, as last set.
  virtual Result<LogicalRect> webview_bounds(WebviewId webview) = 0;
  // Opens the engine's inspector for the webview, or closes it when open.
  // Does nothing in builds without the inspector, or where the window's
  // configuration leaves it off.
  virtual Status toggle_devtools(WebviewId webview) = 0;
  // Fire and forget: the script's value is never read.
  virtual Status evaluate_script(WebviewId webview, const std::string& script,
                                 ScriptWorld world) = 0;

  // Shows `badge` on the application's launcher entry, until another badge
  // or the program's end. The portable layer thins floods out first.
  virtual Status set_badge(const AppBadge& badge) = 0;

  // Whether this session is kept in the data folder, and what stands in the
  // way.
  virtual StorageState storage_state() const = 0;
};

// The backend this build was made with.
std::unique_ptr<Backend> make_default_backend();

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_BACKEND_H_
