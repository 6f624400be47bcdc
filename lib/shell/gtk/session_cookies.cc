#include "shell/gtk/session_cookies.h"

#include <dirent.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/port/session_cookies.h"

namespace nuve::shell::gtk {

namespace {

// A burst of changes (a page setting many cookies) costs one read: the
// copy is read once the changes have paused this long, and at the latest
// this long after the first.
constexpr guint kQuietMs = 100;
constexpr gint64 kLongestWaitUs = 1'000'000;
// The engine tells of cookie changes only in the network process it first
// started (measured on WebKitGTK 2.50: a replacement's changes raise no
// "changed"). Until one is heard from it, the copy is read this often.
constexpr guint kUnheardReadS = 1;

// The command name of the engine's network process, as the kernel
// truncates it.
constexpr std::string_view kNetworkCommand = "WebKitNetworkPr";

struct CookieFree {
  void operator()(SoupCookie* cookie) const { soup_cookie_free(cookie); }
};
using CookiePtr = std::unique_ptr<SoupCookie, CookieFree>;

struct CookieListFree {
  void operator()(GList* list) const {
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(&soup_cookie_free));
  }
};
using CookieList = std::unique_ptr<GList, CookieListFree>;

CookieKey key_of(SoupCookie* cookie) {
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  return {text(soup_cookie_get_name(cookie)),
          text(soup_cookie_get_domain(cookie)),
          text(soup_cookie_get_path(cookie))};
}

std::vector<CookieKey> keys_of(GList* list) {
  std::vector<CookieKey> keys;
  for (GList* item = list; item; item = item->next)
    keys.push_back(key_of(static_cast<SoupCookie*>(item->data)));
  return keys;
}

// Whether `pid` is a live (not yet ended) network process of the engine.
bool is_network_process(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "pid (comm) state ...": the command may hold spaces and parentheses.
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  const std::string_view comm(line.data() + open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  rest >> state;
  return comm == kNetworkCommand && state != 'Z' && state != 'X';
}

// The engine starts its network process as a child of this process (each
// thread that started children lists them).
pid_t find_network_process() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  pid_t found = 0;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream children("/proc/self/task/" + std::string(task->d_name) +
                           "/children");
    pid_t child = 0;
    while (found == 0 && children >> child)
      if (is_network_process(child)) found = child;
    if (found != 0) break;
  }
  closedir(tasks);
  return found;
}

}  // namespace

struct SessionCookies::Keeper : std::enable_shared_from_this<Keeper> {
  explicit Keeper(WebKitWebContext* context)
      : manager(GObjectPtr<WebKitCookieManager>::share(
            webkit_web_context_get_cookie_manager(context))),
        cancellable(GObjectPtr<GCancellable>::take(g_cancellable_new())) {}

  ~Keeper() {
    g_cancellable_cancel(cancellable.get());
    if (quiet_timer != 0) g_source_remove(quiet_timer);
    if (poll_timer != 0) g_source_remove(poll_timer);
    unwatch();
  }

  // What an answer of the engine needs to find: the keeper, if it is still
  // there, and the network process the question went to.
  struct Asked {
    std::weak_ptr<Keeper> keeper;
    uint64_t generation;
  };
  Asked* ask() { return new Asked{weak_from_this(), generation}; }

  void changed() {
    heard = true;
    if (poll_timer != 0) g_source_remove(std::exchange(poll_timer, 0));
    if (restoring) return;  // the restore reads the copy again when done
    const gint64 now = g_get_monotonic_time();
    if (quiet_timer != 0)
      g_source_remove(quiet_timer);
    else
      first_change_us = now;
    const gint64 left =
        std::max<gint64>(kLongestWaitUs - (now - first_change_us), 0);
    const guint wait =
        std::min<guint>(kQuietMs, static_cast<guint>(left / 1000));
    quiet_timer = g_timeout_add(wait, &on_quiet, this);
  }

  void read() {
    if (quiet_timer != 0) g_source_remove(std::exchange(quiet_timer, 0));
    webkit_cookie_manager_get_all_cookies(manager.get(), cancellable.get(),
                                          &on_read, ask());
  }

  // The copy becomes the session cookies of `all`, if they came from the
  // process still watched: an answer of a process that has gone since, or
  // of its successor, would make the copy forget what it is there to keep.
  void read_done(uint64_t asked_in, GList* all) {
    if (asked_in != generation || restoring) return;
    if (pidfd >= 0 && !watched_alive()) return;
    held.clear();
    for (GList* item = all; item; item = item->next) {
      auto* cookie = static_cast<SoupCookie*>(item->data);
      if (soup_cookie_get_expires(cookie) == nullptr)
        held.emplace_back(soup_cookie_copy(cookie));
    }
    watch();
  }

  void network_gone() {
    unwatch();
    ++generation;
    if (quiet_timer != 0) g_source_remove(std::exchange(quiet_timer, 0));
    if (poll_timer != 0) g_source_remove(std::exchange(poll_timer, 0));
    restoring = false;
    heard = false;
    // Nothing was lost; or a process that dies at every start, which the
    // engine starts again by itself: the cookies are let go rather than
    // restored for ever.
    if (held.empty() || !limit.allow(g_get_monotonic_time())) {
      held.clear();
      return read_unheard();
    }
    restoring = true;
    // Asking starts the new process if the engine has not yet.
    webkit_cookie_manager_get_all_cookies(manager.get(), cancellable.get(),
                                          &on_present, ask());
  }

  void present_known(GList* present) {
    std::vector<CookieKey> held_keys;
    for (const auto& cookie : held) held_keys.push_back(key_of(cookie.get()));
    const std::vector<size_t> give =
        cookies_to_give_back(held_keys, keys_of(present));
    adding = give.size();
    for (size_t i : give)
      webkit_cookie_manager_add_cookie(manager.get(), held[i].get(),
                                       cancellable.get(), &on_added, ask());
    if (adding == 0) restored();
  }

  void restored() {
    restoring = false;
    read();
    read_unheard();
  }

  // Keeps the copy current, and finds the new process to watch, while the
  // engine does not tell of changes.
  void read_unheard() {
    if (!heard && poll_timer == 0)
      poll_timer = g_timeout_add_seconds(kUnheardReadS, &on_poll, this);
  }

  void watch() {
    if (pidfd >= 0) return;
    const pid_t pid = find_network_process();
    if (pid <= 0) return;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return;
    // The process may have ended, and its number been reused, in between.
    if (!is_network_process(pid)) {
      close(fd);
      return;
    }
    pidfd = fd;
    // Readable once the process has ended; it never reaps it (the engine
    // does).
    pidfd_source = g_unix_fd_add(fd, G_IO_IN, &on_pidfd, this);
  }

  void unwatch() {
    if (pidfd_source != 0) g_source_remove(std::exchange(pidfd_source, 0));
    if (pidfd >= 0) close(std::exchange(pidfd, -1));
  }

  bool watched_alive() const {
    if (pidfd < 0) return false;
    pollfd probe{pidfd, POLLIN, 0};
    return poll(&probe, 1, 0) == 0;
  }

  static gboolean on_quiet(void* data) noexcept {
    auto* keeper = static_cast<Keeper*>(data);
    keeper->quiet_timer = 0;
    keeper->read();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_poll(void* data) noexcept {
    auto* keeper = static_cast<Keeper*>(data);
    if (!keeper->restoring) keeper->read();
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_pidfd(int, GIOCondition, void* data) noexcept {
    auto* keeper = static_cast<Keeper*>(data);
    keeper->pidfd_source = 0;  // removed by returning so
    keeper->network_gone();
    return G_SOURCE_REMOVE;
  }

  static void on_changed(WebKitCookieManager*, void* data) noexcept {
    static_cast<Keeper*>(data)->changed();
  }

  static void on_read(GObject* source, GAsyncResult* result,
                      void* data) noexcept {
    std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
    CookieList all(webkit_cookie_manager_get_all_cookies_finish(
        WEBKIT_COOKIE_MANAGER(source), result, nullptr));
    auto keeper = asked->keeper.lock();
    if (!keeper || !all) return;  // gone, or the process died answering
    keeper->read_done(asked->generation, all.get());
  }

  static void on_present(GObject* source, GAsyncResult* result,
                         void* data) noexcept {
    std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
    GError* error = nullptr;
    CookieList present(webkit_cookie_manager_get_all_cookies_finish(
        WEBKIT_COOKIE_MANAGER(source), result, &error));
    const bool failed = error != nullptr;
    g_clear_error(&error);
    auto keeper = asked->keeper.lock();
    if (!keeper || asked->generation != keeper->generation) return;
    // The new process died before it answered, unseen: that is another
    // restart.
    if (failed) return keeper->network_gone();
    keeper->present_known(present.get());
  }

  static void on_added(GObject* source, GAsyncResult* result,
                       void* data) noexcept {
    std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
    webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source),
                                            result, nullptr);
    auto keeper = asked->keeper.lock();
    if (!keeper || asked->generation != keeper->generation) return;
    if (--keeper->adding == 0) keeper->restored();
  }

  GObjectPtr<WebKitCookieManager> manager;
  GObjectPtr<GCancellable> cancellable;
  // The session cookies: in memory only, never written or logged.
  std::vector<CookiePtr> held;
  int pidfd = -1;  // the watched network process
  guint pidfd_source = 0;
  guint quiet_timer = 0;
  guint poll_timer = 0;  // while the engine is not heard to tell of changes
  bool heard = true;
  gint64 first_change_us = 0;
  uint64_t generation = 0;  // network processes seen to end
  bool restoring = false;
  size_t adding = 0;
  RestoreLimit limit;
};

SessionCookies::SessionCookies(WebKitWebContext* context)
    : keeper_(std::make_shared<Keeper>(context)) {
  g_signal_connect(keeper_->manager.get(), "changed",
                   G_CALLBACK(&Keeper::on_changed), keeper_.get());
  // The first read starts the network process (a page's first load would)
  // and finds it to watch: a restart before any cookie changed must be seen
  // too, for the engine goes quiet about changes after one.
  keeper_->read();
}

SessionCookies::~SessionCookies() {
  g_signal_handlers_disconnect_by_data(keeper_->manager.get(), keeper_.get());
}

}  // namespace nuve::shell::gtk
