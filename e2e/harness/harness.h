#ifndef NUVE_E2E_HARNESS_HARNESS_H_
#define NUVE_E2E_HARNESS_HARNESS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/types.h"

// Plumbing shared by the end-to-end tests and the start-up benchmark: a
// private X server per run, the test site (a loopback proxy plus a TLS
// server, e2e/site/server.js), a program started inside a private mount
// namespace that trusts the test CA, and X11 helpers that act as a user
// would. Nothing here needs the program to cooperate: it is driven from the
// outside only, through what GLib, WebKit and X read.

typedef struct _XDisplay Display;  // Xlib's, kept out of this header

namespace nuve::e2e {

using shell::Error;
using shell::Result;
using shell::Status;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Tools the harness runs that are not on PATH (Xvfb, openssl, node,
// unshare). Empty when everything is there.
std::vector<std::string> missing_tools();

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  static Result<std::unique_ptr<TempDir>> create(std::string_view prefix);
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Reads lines from a file descriptor on a thread of its own and lets the
// caller wait for one with a deadline. Lines are kept in order; take()
// consumes up to the one it returns, so successive takes see later lines.
class LineReader {
 public:
  explicit LineReader(int fd);  // takes ownership of `fd`
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next unread line for which `match` is true, or nullopt at the
  // deadline or when the stream ended without one.
  std::optional<std::string> take(
      const std::function<bool(std::string_view)>& match, milliseconds timeout);
  // The first line at index `from` or later for which `match` is true,
  // without consuming anything: waits made this way may look at the same
  // lines in any order. nullopt at the deadline or when the stream ended.
  std::optional<std::string> find(
      size_t from, const std::function<bool(std::string_view)>& match,
      milliseconds timeout) const;
  // How many lines have been read: a mark for find().
  size_t count() const;
  // Everything read so far, for failure messages.
  std::string all() const;

 private:
  void run();
  int fd_;
  std::thread thread_;
  mutable std::mutex mu_;  // guards lines_, next_ and ended_
  mutable std::condition_variable cv_;
  std::vector<std::string> lines_;
  size_t next_ = 0;
  bool ended_ = false;
};

// A process this harness started; killed and reaped on destruction if it is
// still running.
class Process {
 public:
  struct Options {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH
    std::vector<std::string> env;   // the whole environment, "NAME=value"
    std::string stderr_path;        // "" keeps the harness's stderr
    bool read_stdout = false;       // stdout lines through stdout_lines()
    bool pipe_stdin = false;        // stdin stays open until destruction
  };
  static Result<std::unique_ptr<Process>> spawn(const Options& options);
  ~Process();

  pid_t pid() const { return pid_; }
  // The exit status as waitpid() gives it, or nullopt at the deadline.
  std::optional<int> wait(milliseconds timeout);
  std::optional<int> status() const { return status_; }
  bool running() const { return !status_.has_value(); }
  LineReader* stdout_lines() { return stdout_.get(); }
  const LineReader* stdout_lines() const { return stdout_.get(); }
  // Writes all of `text` to the process's stdin (Options::pipe_stdin);
  // false when there is no pipe or the process no longer reads it.
  bool write_stdin(std::string_view text);
  void kill_now();

 private:
  Process() = default;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stdin_fd_ = -1;
  std::optional<int> status_;
  std::unique_ptr<LineReader> stdout_;
};

// "exited with status 0", "killed by signal 9", ... for messages.
std::string describe_status(int wait_status);

// A private Xvfb server on a display number that it picks itself.
class XServer {
 public:
  static Result<std::unique_ptr<XServer>> start(int width = 1920,
                                                int height = 1080);
  ~XServer();
  const std::string& name() const { return name_; }  // ":<n>"
  Display* x() const { return x_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  XServer() = default;
  std::unique_ptr<Process> xvfb_;
  Display* x_ = nullptr;
  std::string name_;
  int width_ = 0;
  int height_ = 0;
};

// The test site (e2e/site/server.js): its CA bundle and proxy port, and the
// pages' reports.
class Site {
 public:
  struct Options {
    std::string server_js;
    std::string next;  // where the site root sends the webview, "" for none
  };
  static Result<std::unique_ptr<Site>> start(const Options& options);
  uint16_t proxy_port() const { return port_; }
  const std::string& bundle() const { return bundle_; }

  // The next report (after the last one taken) with this `event` whose
  // fields also match `where` (a JSON object; every member must be equal),
  // or nullopt at the deadline.
  std::optional<nlohmann::json> take_report(
      std::string_view event, milliseconds timeout,
      const nlohmann::json& where = nlohmann::json::object());
  // Reports after a mark are those the site printed since it was taken.
  using Mark = size_t;
  Mark mark() const { return server_->stdout_lines()->count(); }
  // The first report since `since` with this `event` whose fields match
  // `where`, waiting up to the deadline. Consumes nothing, so reports that
  // race each other can be awaited in any order (unlike take_report).
  std::optional<nlohmann::json> find_report(
      std::string_view event, Mark since, milliseconds timeout,
      const nlohmann::json& where = nlohmann::json::object()) const;
  // Every report since `since` with this `event`, as printed so far.
  std::vector<nlohmann::json> reports(std::string_view event, Mark since) const;

  // Runs `script` as the body of an async function in the page that drives
  // `channel` (see site/server.js: drive()), and returns its "result"
  // report: {"ok": true, "value": ...} (no "value" for undefined) or
  // {"ok": false, "error": text, "errorType": typeof the thrown value}, with
  // the page's viewport and href. nullopt when no page ran it in time.
  std::optional<nlohmann::json> run(std::string_view channel,
                                    std::string_view script,
                                    milliseconds timeout);

  // Makes the proxy refuse CONNECTs to `host` (502), as for a site that is
  // down, or reach it again; false when the site did not confirm in time.
  bool set_unreachable(std::string_view host, bool unreachable);

  // The server's whole output so far, for failure messages.
  std::string log() const { return server_->stdout_lines()->all(); }

 private:
  Site() = default;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<Process> server_;
  uint16_t port_ = 0;
  std::string bundle_;
  int64_t last_command_ = 0;
};

// How to start a program under test.
struct Launch {
  std::string program;            // absolute path
  std::vector<std::string> args;  // after the program's own name
  std::string display;            // "" starts it without any display
  const Site* site = nullptr;     // proxy + CA bundle; null for neither
  std::string home;               // a private HOME (and runtime dir) inside
  std::string stderr_path;
  bool read_stdout = false;
  // More of a user's session environment, e.g. "GDK_SCALE=2".
  std::vector<std::string> env;
  // Shell commands run as root inside the program's private mount namespace
  // just before it starts (needs `site`), e.g. a small tmpfs over its data
  // folder. $HOME is the program's.
  std::string in_namespace;
};

// Starts `launch.program` as the process it will be run as by a user, with
// only what GLib and WebKit read added: https_proxy/http_proxy pointing at
// the site, and the site's CA bundle bind-mounted over the system trust file
// in a private mount namespace (unshare execs, so the pid is the program's).
Result<std::unique_ptr<Process>> launch(const Launch& launch);

// Milliseconds since the epoch: the clock pages stamp their reports with
// (Date.now()), so a start can be timed against a page's own events.
int64_t wall_clock_ms();

// X11 windows, as a user's session would see them.
using XWindow = unsigned long;

struct Geometry {
  int x = 0;  // relative to the root window
  int y = 0;
  int width = 0;
  int height = 0;
};

// The top-level window whose _NET_WM_NAME (or WM_NAME) is `title` and that
// is viewable, waiting for it up to the deadline.
std::optional<XWindow> find_window(Display* x, std::string_view title,
                                   milliseconds timeout);
Geometry geometry(Display* x, XWindow window);
// The minimum size the window asks for in WM_NORMAL_HINTS, if any.
std::optional<std::pair<int, int>> min_size_hint(Display* x, XWindow window);
// Requests a new size, as a window manager would on a drag.
void resize(Display* x, XWindow window, int width, int height);
// Moves the window's top-left corner to (x, y) on the screen. A window that
// is partly off the screen cannot be captured.
void move(Display* x, XWindow window, int screen_x, int screen_y);
// Waits until `done` is true, re-checking after X events and at short
// intervals; false at the deadline.
bool wait_until(Display* x, const std::function<bool()>& done,
                milliseconds timeout);
// Sends WM_DELETE_WINDOW, as a window manager does when the user clicks the
// close button.
void request_close(Display* x, XWindow window);
// Moves the pointer to (x, y) on the screen and clicks `button` (1: the
// left, 2: the middle, 3: the right one), as the user's hand would (XTest):
// the engine sees a real user gesture. False when the server has no XTest.
bool click(Display* x, int screen_x, int screen_y, unsigned button = 1);

// Presses and releases `key` (an X keysym name such as "a"), with Control
// held when `control`, through XTest; the window under the pointer (or the
// focused one) gets it. False without XTest or when the key is unknown.
bool press_key(Display* x, const char* key, bool control);
// How many pop-ups (menus, tooltips: viewable override-redirect windows)
// are on the screen.
size_t popups_shown(Display* x);
// Presses `keys` (X keysym names, e.g. {"Shift_L", "Tab"}) in order and
// releases them in reverse, as fingers play a shortcut.
bool press_chord(Display* x, const std::vector<std::string>& keys);
// Gives `window` the keyboard as a window manager does (XSetInputFocus):
// keys then reach the window itself, not whatever is under the pointer.
void focus_window(Display* x, XWindow window);
// Moves the pointer to (x, y) on the screen, clicking nothing (XTest).
bool move_pointer(Display* x, int screen_x, int screen_y);
// The names of the atoms in the window's _NET_WM_STATE: what it asked the
// window manager for (maximised, fullscreen, ...).
std::vector<std::string> wm_state(Display* x, XWindow window);
// Clicks `button` at (x, y) on the screen while `held` (X keysym names, e.g.
// {"Control_L"}) are pressed: Ctrl and the wheel (buttons 4 and 5).
bool click_holding(Display* x, int screen_x, int screen_y, unsigned button,
                   const std::vector<std::string>& held);
// The CLIPBOARD selection as UTF-8 text, as a paste would get it: nullopt
// when its owner did not answer in time, "" when nothing is there.
std::optional<std::string> clipboard_text(Display* x, milliseconds timeout);

// Drops `uris` (each a URI, e.g. "file:///tmp/a.txt") on `window` at
// (x, y) of its client area, as a file manager's drag ending there would:
// an XDND source on a connection of its own to `display` offers them as
// text/uri-list, moves over the window a few times, waiting for the
// window's answer to each move, and drops. Ok once the window has finished
// the drop and accepted it.
Status drop_uris(const std::string& display, XWindow window, int x, int y,
                 const std::vector<std::string>& uris, milliseconds timeout);

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// The window's pixels as they are on screen.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // rows from the top
  Rgb at(int x, int y) const { return pixels[y * width + x]; }
};
std::optional<Image> capture(Display* x, XWindow window);
// Whether each channel of `a` is within `tolerance` of `b`.
bool near(Rgb a, Rgb b, int tolerance);
// The share (0..1) of pixels near `colour` in a rectangle of `image`.
double share_near(const Image& image, Rgb colour, int tolerance, int x0 = 0,
                  int y0 = 0, int x1 = -1, int y1 = -1);
// Writes `image` as a binary PPM; false when the file can't be written.
bool write_ppm(const Image& image, const std::string& path);

// Processes below `pid` whose command name (/proc/<pid>/comm) starts with
// `comm_prefix`.
std::vector<pid_t> descendants(pid_t pid, std::string_view comm_prefix);
// A field of /proc/<pid>/status in kB (e.g. "VmHWM"), or nullopt.
std::optional<uint64_t> status_kb(pid_t pid, std::string_view field);

}  // namespace nuve::e2e

#endif  // NUVE_E2E_HARNESS_HARNESS_H_
