/*
 * Gives tests a private Xvfb display, a local Node test site and a launched program, plus helpers
 * to drive and observe that program through X11, pipes and /proc. Child processes start through
 * Process::spawn, and a LineReader thread drains a child's stdout, when requested, into a growing
 * list of lines. Site sends JSON commands to its server's stdin and looks for the JSON reports
 * among those lines. launch() connects the pieces: it passes on the display name and the site's
 * proxy address, and mounts the site's bundle over the system certificate file for that program
 * alone. Waiting helpers work against a deadline, and expected failures come back as Result,
 * Status, optional or bool.
 */
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's Status macro (int) would hide the harness's own Status.
#undef Status
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

// Xvfb and the test site get a full copy of this environment, while launch() builds the program's
// environment from scratch.
extern char** environ;

namespace nuve::e2e {
namespace {

// Remaining time to a deadline, clamped to [0, cap] in whole milliseconds.
int remaining_ms(Clock::time_point deadline,
                 milliseconds cap = milliseconds(1000)) {
  // The cast drops fractions, so 0.7 ms left counts as 0, which callers read as expired. With 3500
  // ms left and a cap of 200 the result is 200, so a waiting loop wakes up to look again long
  // before its deadline.
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp(left, milliseconds(0), cap).count());
}

bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry means the current directory to a shell; here it is skipped, so a tool
    // lying there does not count.
    if (dir.empty()) continue;
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Windows come and go while we look at them; a BadWindow must not end the
// harness (Xlib's default handler exits).
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Prefers the UTF-8 title and falls back to the older WM_NAME when that property is missing or has
// another type. Returns nullopt when neither can be read, for instance because the window has
// gone.
std::optional<std::string> window_name(Display* x, XWindow window) {
  Atom net_wm_name = XInternAtom(x, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length is in units of four bytes, so 1024 reads at most 4096 bytes and a longer title
  // comes back cut.
  if (XGetWindowProperty(x, window, net_wm_name, 0, 1024, False, utf8, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    std::string name(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (type == utf8) return name;
  }
  char* legacy = nullptr;
  if (XFetchName(x, window, &legacy) && legacy != nullptr) {
    std::string name(legacy);
    XFree(legacy);
    return name;
  }
  return std::nullopt;
}

// Depth-first search that tests a window before its children and stops at the first exact title
// match. `depth` is the number of levels below `window` still to visit: with 2 at the root it
// reaches the root's grandchildren.
std::optional<XWindow> search_tree(Display* x, XWindow window,
                                   std::string_view title, int depth) {
  XWindowAttributes attributes{};
  // Only windows that are really on screen can match. A failed call means the window vanished, and
  // the search then just goes on.
  if (XGetWindowAttributes(x, window, &attributes) &&
      attributes.map_state == IsViewable) {
    if (auto name = window_name(x, window); name && *name == title) {
      return window;
    }
  }
  if (depth == 0) return std::nullopt;
  XWindow root_return = 0;
  XWindow parent = 0;
  XWindow* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(x, window, &root_return, &parent, &children, &count)) {
    return std::nullopt;
  }
  std::optional<XWindow> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    found = search_tree(x, children[i], title, depth - 1);
  }
  if (children) XFree(children);
  return found;
}

// Number of zero bits below a colour mask: 0xff0000 gives 16 and 0xff gives 0. The test for a zero
// mask keeps the loop from running forever.
int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

// An empty result means every listed tool was found. The tools are only looked up, not run.
std::vector<std::string> missing_tools() {
  std::vector<std::string> missing;
  for (const char* tool : {"Xvfb", "openssl", "node", "unshare", "sh"}) {
    if (!on_path(tool)) missing.emplace_back(tool);
  }
  return missing;
}

// ---- TempDir ---------------------------------------------------------------

Result<std::unique_ptr<TempDir>> TempDir::create(std::string_view prefix) {
  // An empty TMPDIR is treated like an unset one; otherwise the directory would be created
  // directly under the root.
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" +
                        std::string(prefix) + "-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
  // the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return Error{errno_text("mkdtemp")};
  return std::unique_ptr<TempDir>(new TempDir(buffer.data()));
}

// The overload with an error code is used because a throwing removal inside a destructor would end
// the test run.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// ---- LineReader ------------------------------------------------------------

LineReader::LineReader(int fd) : fd_(fd) {
  // Started in the constructor's body, when the mutex and the list that run() uses are already
  // constructed. Reading starts at once, so a talkative child does not block on a full pipe while
  // the test does something else.
  thread_ = std::thread([this] { run(); });
}

LineReader::~LineReader() {
  // The writer may have passed the pipe on to children that outlive it, so
  // EOF may never come: the reader polls briefly and checks ended_.
  {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  // The join takes about 100 ms at most when the pipe is silent, one poll interval of run(). The
  // descriptor is closed only afterwards, so the thread can't poll a number that has been reused
  // for something else.
  thread_.join();
  close(fd_);
}

// Body of the reader thread. It collects bytes in `partial`, which only this thread touches, and
// takes the lock just to publish whole lines. Reading "ab\ncd" publishes "ab" and keeps "cd" until
// its newline arrives or the stream ends.
void LineReader::run() {
  std::string partial;
  char buffer[4096];
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (ended_) break;
    }
    pollfd p{fd_, POLLIN, 0};
    // The short timeout is what lets the thread notice that the destructor has set ended_.
    int ready = poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial.append(buffer, static_cast<size_t>(n));
    std::vector<std::string> complete;
    for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
      complete.push_back(partial.substr(0, end));
      partial.erase(0, end + 1);
    }
    if (!complete.empty()) {
      std::lock_guard lock(mu_);
      for (auto& line : complete) lines_.push_back(std::move(line));
      cv_.notify_all();
    }
  }
  std::lock_guard lock(mu_);
  // Output that ends without a newline still counts as a last line. It is stored before ended_ is
  // set, so a waiter that sees ended_ has also had the chance to see this line.
  if (!partial.empty()) lines_.push_back(std::move(partial));
  ended_ = true;
  cv_.notify_all();
}

// Consuming search: next_ moves past each line it looks at, matching or not. With lines A, B, C,
// taking B leaves next_ at 2, so a later take() no longer finds A. `match` runs with the lock held
// and must not call back into this reader.
std::optional<std::string> LineReader::take(
    const std::function<bool(std::string_view)>& match, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mu_);
  for (;;) {
    for (; next_ < lines_.size(); ++next_) {
      if (match(lines_[next_])) return lines_[next_++];
    }
    // Tested after the scan, so lines that came before the end of the stream are still delivered.
    // Once the stream has ended there is nothing to wait for, whatever the timeout.
    if (ended_) return std::nullopt;
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: a line may have come with the timeout.
      for (; next_ < lines_.size(); ++next_) {
        if (match(lines_[next_])) return lines_[next_++];
      }
      return std::nullopt;
    }
  }
}

// Like take(), but with an index of its own, so next_ stays put and the same line can be found
// again. `from` may equal the current number of lines, in which case only later lines are
// considered.
std::optional<std::string> LineReader::find(
    size_t from, const std::function<bool(std::string_view)>& match,
    milliseconds timeout) const {
  auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mu_);
  for (size_t i = from;;) {
    for (; i < lines_.size(); ++i) {
      if (match(lines_[i])) return lines_[i];
    }
    if (ended_) return std::nullopt;
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      for (; i < lines_.size(); ++i) {
        if (match(lines_[i])) return lines_[i];
      }
      return std::nullopt;
    }
  }
}

// The value can be passed to find() as `from` to look only at lines that arrive after this call.
size_t LineReader::count() const {
  std::lock_guard lock(mu_);
  return lines_.size();
}

std::string LineReader::all() const {
  std::lock_guard lock(mu_);
  std::string text;
  for (const auto& line : lines_) text += line + "\n";
  return text;
}

// ---- Process ---------------------------------------------------------------

Result<std::unique_ptr<Process>> Process::spawn(const Options& options) {
  if (options.argv.empty()) return Error{"spawn: empty argv"};
  // The child's descriptors are described as file actions and applied between fork and exec. Until
  // the spawn succeeds, cleanup() closes the pipe ends opened so far, with -1 marking those not
  // opened; afterwards the parent's ends belong to the Process.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int out_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  auto cleanup = [&] {
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {out_pipe[0], out_pipe[1], in_pipe[0], in_pipe[1]}) {
      if (fd >= 0) close(fd);
    }
  };
  if (options.pipe_stdin) {
    // Close-on-exec keeps both pipe ends out of this child and of children spawned later; the copy
    // made by dup2 does not carry the flag. A stray write end in another child would keep this one
    // from seeing the end of its stdin.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) {
      cleanup();
      return Error{errno_text("pipe2")};
    }
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    // Without a pipe the child reads end of file at once instead of sharing the harness's own
    // input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.read_stdout) {
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
      cleanup();
      return Error{errno_text("pipe2")};
    }
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  }
  // With no path given the child shares the harness's stderr, just as it shares stdout when
  // read_stdout is off. An existing file is emptied first.
  if (!options.stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, options.stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // Both arrays point into the strings held by `options`, which outlive the spawn call. The casts
  // only satisfy the C signature.
  std::vector<char*> argv;
  for (const auto& arg : options.argv)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& var : options.env)
    envp.push_back(const_cast<char*>(var.c_str()));
  // The child gets exactly the variables in options.env. Nothing is inherited, so a caller that
  // wants the harness's environment has to copy it in.
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  if (rc != 0) {
    // posix_spawnp returns its error code instead of setting errno, so the code is stored there
    // for errno_text(). The message is built before cleanup(), whose calls could change errno.
    errno = rc;
    std::string message = errno_text("spawn " + options.argv[0]);
    cleanup();
    return Error{message};
  }
  posix_spawn_file_actions_destroy(&actions);
  std::unique_ptr<Process> process(new Process());
  process->pid_ = pid;
  // A pidfd becomes readable when the process exits, which lets wait() sleep in poll. A kernel
  // without the call yields -1, and wait() then uses short sleeps.
  process->pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (options.pipe_stdin) {
    // The child has its own copy of this end. If the parent kept it open, writing after the
    // child's death would fill the pipe instead of failing.
    close(in_pipe[0]);
    process->stdin_fd_ = in_pipe[1];
  }
  if (options.read_stdout) {
    // While the parent holds a write end, the reader would never see end of file. The read end
    // passes to the LineReader, which closes it.
    close(out_pipe[1]);
    process->stdout_ = std::make_unique<LineReader>(out_pipe[0]);
  }
  return process;
}

std::optional<int> Process::wait(milliseconds timeout) {
  // A child can be reaped only once, so the status is kept and later calls return it without
  // asking the kernel again.
  if (status_) return status_;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    // Asked without blocking before the time is checked, so a timeout of 0 still detects a process
    // that has already exited.
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = status;
      return status_;
    }
    // Covers a child that can't be waited for. The caller sees the same nullopt as for a timeout.
    if (done < 0 && errno != EINTR) return std::nullopt;
    int left = remaining_ms(deadline, milliseconds(200));
    if (left == 0) return std::nullopt;
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      poll(&p, 1, left);
    } else {
      usleep(10 * 1000);  // no pidfd: fall back to polling waitpid
    }
  }
}

bool Process::write_stdin(std::string_view text) {
  if (stdin_fd_ < 0) return false;
  // A reader that went away must fail the write, not end the test run.
  static const bool ignoring_sigpipe = [] {
    // This changes the signal for the whole harness. The static initialiser runs it once, on the
    // first write to any child.
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignoring_sigpipe;
  // A pipe may take only part of the text at a time. When false is returned, the first part may
  // already have reached the child.
  while (!text.empty()) {
    ssize_t n = write(stdin_fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Process::kill_now() {
  // After the child has been reaped its pid may belong to some other process, so no signal may be
  // sent.
  if (status_) return;
  ::kill(pid_, SIGKILL);
  // SIGKILL does not take effect at once. Waiting here reaps the child, so it does not stay behind
  // as a zombie.
  wait(milliseconds(10000));
}

Process::~Process() {
  // Closed before waiting, since end of file on stdin is the signal to stop for a child that reads
  // it.
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (!status_) {
    // Give a process that ends on stdin's end (the site) a moment first.
    if (stdin_fd_ < 0 || !wait(milliseconds(2000))) kill_now();
  }
  if (pidfd_ >= 0) close(pidfd_);
  // The reader goes last so that the child's pipe keeps being drained while it shuts down; a child
  // blocked on a full pipe could not exit by itself.
  stdout_.reset();
}

// Takes the raw value from waitpid, not an exit code: on Linux 256 becomes "exited with status 1"
// and 9 becomes "killed by signal 9".
std::string describe_status(int wait_status) {
  if (WIFEXITED(wait_status)) {
    return "exited with status " + std::to_string(WEXITSTATUS(wait_status));
  }
  if (WIFSIGNALED(wait_status)) {
    return "killed by signal " + std::to_string(WTERMSIG(wait_status));
  }
  return "wait status " + std::to_string(wait_status);
}

// ---- XServer ---------------------------------------------------------------

Result<std::unique_ptr<XServer>> XServer::start(int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Error{errno_text("pipe2")};
  // Xvfb writes its display number to the descriptor we name; hand it over
  // as a descriptor that survives exec.
  int write_end = fcntl(fds[1], F_DUPFD, 10);
  // The copy made with F_DUPFD lacks the close-on-exec flag and has a number of at least 10, away
  // from descriptors 0 to 2 that spawn() redirects. The original is no longer needed.
  close(fds[1]);
  if (write_end < 0) {
    close(fds[0]);
    return Error{errno_text("fcntl")};
  }
  Process::Options options;
  options.argv = {"Xvfb",
                  "-displayfd",
                  std::to_string(write_end),
                  "-screen",
                  "0",
                  std::to_string(width) + "x" + std::to_string(height) + "x24",
                  "-nolisten",
                  "tcp",
                  "-noreset"};
  for (char** e = environ; *e; ++e) options.env.emplace_back(*e);
  options.stderr_path = "/dev/null";
  auto spawned = Process::spawn(options);
  // From here on only Xvfb may hold the write end. Otherwise its early death would not show as end
  // of file, and the loop below would wait out its full deadline.
  close(write_end);
  if (!spawned) {
    close(fds[0]);
    return spawned.error();
  }
  // Built before the display is known, so that an early return below destroys it and thereby stops
  // Xvfb.
  std::unique_ptr<XServer> server(new XServer());
  server->xvfb_ = std::move(spawned).value();
  server->width_ = width;
  server->height_ = height;

  std::string number;
  auto deadline = Clock::now() + milliseconds(20000);
  // The number may arrive in pieces, and only the newline shows that it is complete: a lone "1"
  // could be the start of "12\n".
  while (number.find('\n') == std::string::npos) {
    int left = remaining_ms(deadline);
    if (left == 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[32];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    return Error{"Xvfb did not report a display number"};
  }
  // "12\n" becomes ":12", the display name that XOpenDisplay and launched programs expect.
  server->name_ = ":" + number.substr(0, number.find('\n'));
  // The handler applies to every connection in the process, including the one drop_uris() opens.
  // Failed requests therefore show only in return values, and requests without one fail silently.
  XSetErrorHandler(&ignore_x_error);
  server->x_ = XOpenDisplay(server->name_.c_str());
  if (server->x_ == nullptr) {
    return Error{"cannot connect to Xvfb at " + server->name_};
  }
  return server;
}

XServer::~XServer() {
  // Closed while the server is still running, because Xlib ends the whole process when it finds a
  // connection broken.
  if (x_) XCloseDisplay(x_);
  if (xvfb_ && xvfb_->running()) {
    ::kill(xvfb_->pid(), SIGTERM);
    // SIGTERM comes first so that Xvfb can remove its lock file and socket; it is killed only if
    // it is still there after five seconds.
    if (!xvfb_->wait(milliseconds(5000))) xvfb_->kill_now();
  }
}

// ---- Site ------------------------------------------------------------------

Result<std::unique_ptr<Site>> Site::start(const Options& options) {
  auto dir = TempDir::create("nuve-site");
  if (!dir) return dir.error();
  Process::Options spawn;
  spawn.argv = {"node", options.server_js, "--dir", dir.value()->path()};
  if (!options.next.empty()) {
    spawn.argv.insert(spawn.argv.end(), {"--next", options.next});
  }
  for (char** e = environ; *e; ++e) spawn.env.emplace_back(*e);
  spawn.read_stdout = true;
  spawn.pipe_stdin = true;  // the server ends when we close it
  auto server = Process::spawn(spawn);
  if (!server) return server.error();

  // The site takes over the directory and the server together, so each failure below stops the
  // server and removes its files.
  std::unique_ptr<Site> site(new Site());
  site->dir_ = std::move(dir).value();
  site->server_ = std::move(server).value();
  auto line = site->server_->stdout_lines()->take(
      [](std::string_view l) {
        return l.find("\"listening\"") != std::string_view::npos;
      },
      milliseconds(20000));
  if (!line) {
    // A zero timeout only checks whether the server has already exited, so that the error can say
    // how.
    auto status = site->server_->wait(milliseconds(0));
    return Error{
        "the test site did not start" +
        (status ? " (" + describe_status(*status) + ")" : std::string())};
  }
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so falls into the error below.
  auto ready = nlohmann::json::parse(*line, nullptr, false);
  if (!ready.is_object() || !ready.contains("port")) {
    return Error{"unexpected first line from the test site: " + *line};
  }
  site->port_ = ready["port"].get<uint16_t>();
  site->bundle_ = ready["bundle"].get<std::string>();
  return site;
}

// Consumes the server's output up to and including the match: reports passed over here are lost to
// later take_report() calls, though find_report() and reports() still see them. Each field in
// `where` must be present and equal, so {"id": 7} skips a report with id 8 or with no id.
std::optional<nlohmann::json> Site::take_report(std::string_view event,
                                                milliseconds timeout,
                                                const nlohmann::json& where) {
  std::optional<nlohmann::json> found;
  auto line = server_->stdout_lines()->take(
      [&](std::string_view l) {
        // Output that is not JSON is passed over rather than treated as an error.
        auto record = nlohmann::json::parse(l, nullptr, false);
        if (!record.is_object() || record.value("event", "") != event) {
          return false;
        }
        for (const auto& [key, value] : where.items()) {
          if (!record.contains(key) || record[key] != value) return false;
        }
        // The parsed record is kept from inside the predicate, which saves parsing the returned
        // line a second time.
        found = std::move(record);
        return true;
      },
      timeout);
  if (!line) return std::nullopt;
  return found;
}

namespace {

// Whether `line` is a report with this `event` whose fields match `where`;
// the parsed report goes to `found`.
bool report_matches(std::string_view line, std::string_view event,
                    const nlohmann::json& where, nlohmann::json* found) {
  auto record = nlohmann::json::parse(line, nullptr, false);
  if (!record.is_object() || record.value("event", "") != event) return false;
  for (const auto& [key, value] : where.items()) {
    if (!record.contains(key) || record[key] != value) return false;
  }
  *found = std::move(record);
  return true;
}

}  // namespace

std::optional<nlohmann::json> Site::find_report(
    std::string_view event, Mark since, milliseconds timeout,
    const nlohmann::json& where) const {
  // Leaves the reading position of take_report() alone, so the same report can be found
  // repeatedly. `since` limits the search to lines from that mark on.
  nlohmann::json found;
  auto line = server_->stdout_lines()->find(
      since,
      [&](std::string_view l) {
        return report_matches(l, event, where, &found);
      },
      timeout);
  if (!line) return std::nullopt;
  return found;
}

std::vector<nlohmann::json> Site::reports(std::string_view event,
                                          Mark since) const {
  std::vector<nlohmann::json> found;
  const auto empty = nlohmann::json::object();
  // The predicate collects matches but always answers false, which makes find() walk through all
  // lines from `since`. The zero timeout keeps it from waiting for more, and its own result is of
  // no use here.
  server_->stdout_lines()->find(
      since,
      [&](std::string_view l) {
        nlohmann::json record;
        if (report_matches(l, event, empty, &record)) {
          found.push_back(std::move(record));
        }
        return false;
      },
      milliseconds(0));
  return found;
}

std::optional<nlohmann::json> Site::run(std::string_view channel,
                                        std::string_view script,
                                        milliseconds timeout) {
  // Ids are unique within the site, so the result can be looked for among
  // all reports without a mark.
  const int64_t id = ++last_command_;
  nlohmann::json command = {
      {"channel", channel}, {"id", id}, {"script", script}};
  // The newline ends the command. dump() without indentation stays on one line and escapes
  // newlines inside the script, so even a script of several lines is sent as a single one.
  if (!server_->write_stdin(command.dump() + "\n")) return std::nullopt;
  // nullopt means either that the command could not be written or that no result came in time. A
  // late result keeps its own id, so it can't be mistaken for that of a later command.
  return find_report("result", 0, timeout, {{"id", id}});
}

bool Site::set_unreachable(std::string_view host, bool unreachable) {
  // Taken before the write, since the confirmation may arrive immediately. Without a mark, an
  // older confirmation for the same host and value would match and the call would return too
  // early.
  const Mark since = mark();
  const nlohmann::json line = {{"unreachable", host}, {"value", unreachable}};
  if (!server_->write_stdin(line.dump() + "\n")) return false;
  // Returns only once the site has confirmed the change, so the test's next step already meets the
  // new state.
  return find_report("unreachable", since, milliseconds(10000),
                     {{"host", host}, {"value", unreachable}})
      .has_value();
}

// ---- launch ----------------------------------------------------------------

Result<std::unique_ptr<Process>> launch(const Launch& launch) {
  Process::Options options;
  const char* path = std::getenv("PATH");
  // Only the variables named here and those in launch.env reach the program, which keeps the
  // settings of the developer's session out of the test.
  options.env.push_back(std::string("PATH=") +
                        (path ? path : "/usr/local/bin:/usr/bin:/bin"));
  options.env.push_back("LANG=C.UTF-8");
  if (!launch.home.empty()) {
    // A home of its own keeps runs from sharing engine caches and data.
    std::string runtime = launch.home + "/run";
    std::filesystem::create_directories(runtime);
    // A runtime directory must be accessible to its owner alone, and the mode from
    // create_directories depends on the umask.
    chmod(runtime.c_str(), 0700);
    options.env.push_back("HOME=" + launch.home);
    options.env.push_back("XDG_RUNTIME_DIR=" + runtime);
  }
  if (!launch.display.empty())
    options.env.push_back("DISPLAY=" + launch.display);
  options.env.insert(options.env.end(), launch.env.begin(), launch.env.end());
  if (launch.site) {
    std::string proxy =
        "http://127.0.0.1:" + std::to_string(launch.site->proxy_port());
    options.env.push_back("https_proxy=" + proxy);
    options.env.push_back("http_proxy=" + proxy);
    // As root a mount namespace is enough; otherwise map ourselves to root in
    // a user namespace first.
    options.argv = {"unshare"};
    if (geteuid() == 0) {
      // Private propagation keeps the bind mount below from spreading to the host's mounts.
      options.argv.insert(options.argv.end(),
                          {"-m", "--propagation", "private"});
    } else {
      options.argv.push_back("-Urm");
    }
    // sh takes the argument after the script as $0, here the bundle, and everything appended later
    // as "$@", the program with its arguments. The && chain stops the start if the mount or the
    // extra commands fail. The newline before the closing brace ends those commands even without a
    // semicolon. unshare and exec replace the running process rather than fork, so the spawned
    // pid, its signals and its exit status are those of the program.
    options.argv.insert(
        options.argv.end(),
        {"sh", "-c",
         "mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt && " +
             (launch.in_namespace.empty()
                  ? std::string()
                  : "{ " + launch.in_namespace + "\n} && ") +
             "exec \"$@\"",
         launch.site->bundle()});
  }
  // With a site this is the shell's $1 and is started by its exec; without one it is argv[0] and
  // is spawned directly.
  options.argv.push_back(launch.program);
  options.argv.insert(options.argv.end(), launch.args.begin(),
                      launch.args.end());
  options.stderr_path = launch.stderr_path;
  options.read_stdout = launch.read_stdout;
  return Process::spawn(options);
}

// Milliseconds since the Unix epoch, comparable with times noted by other processes. It jumps when
// the system time is set, so the waits here are measured with Clock instead.
int64_t wall_clock_ms() {
  return std::chrono::duration_cast<milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ---- X11 -------------------------------------------------------------------

std::optional<XWindow> find_window(Display* x, std::string_view title,
                                   milliseconds timeout) {
  XWindow root = DefaultRootWindow(x);
  std::optional<XWindow> found;
  // The window may not exist yet or may still lack its title, so the tree is searched afresh on
  // each pass until it matches or time runs out.
  wait_until(
      x,
      [&] {
        // Top-level windows are children of the root, or one level further
        // down when a window manager has framed them.
        found = search_tree(x, root, title, 2);
        return found.has_value();
      },
      timeout);
  return found;
}

// A window that has gone gives a default Geometry rather than an error.
Geometry geometry(Display* x, XWindow window) {
  XWindowAttributes attributes{};
  Geometry g;
  if (!XGetWindowAttributes(x, window, &attributes)) return g;
  XWindow child = 0;
  // The position in the attributes is relative to the parent, which may be a window manager's
  // frame. Translating the window's own corner gives its place on the screen, in the coordinates
  // that click() takes.
  XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &g.x, &g.y,
                        &child);
  g.width = attributes.width;
  g.height = attributes.height;
  return g;
}

std::optional<std::pair<int, int>> min_size_hint(Display* x, XWindow window) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(x, window, &hints, &supplied)) return std::nullopt;
  // The flags tell which hints the program has set; without this one the two minimum fields carry
  // no meaning.
  if (!(hints.flags & PMinSize)) return std::nullopt;
  return std::make_pair(hints.min_width, hints.min_height);
}

// Only sends the request. The new size may not be in effect on return, so a test should wait for
// it, for example with geometry() inside wait_until(). Both sizes must be above zero, or the
// server refuses the request.
void resize(Display* x, XWindow window, int width, int height) {
  XResizeWindow(x, window, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  XFlush(x);
}

void move(Display* x, XWindow window, int screen_x, int screen_y) {
  XMoveWindow(x, window, screen_x, screen_y);
  XFlush(x);
}

// Calls `done` repeatedly until it returns true or the time is up. It runs at least once, even
// with a zero timeout.
bool wait_until(Display* x, const std::function<bool()>& done,
                milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // Changes to top-level windows then produce events that wake the poll early. Their content is
  // not looked at; `done` alone decides.
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  for (;;) {
    // The round trip makes the server process what was sent before, so `done` sees its effect.
    XSync(x, False);
    if (done()) return true;
    // The small cap matters because some changes, such as a new title, send no event to the root,
    // and events Xlib has already read do not wake poll. Such changes are noticed after 25 ms at
    // most.
    int left = remaining_ms(deadline, milliseconds(25));
    if (left == 0) return done();
    pollfd p{ConnectionNumber(x), POLLIN, 0};
    poll(&p, 1, left);
    // The queue is emptied so that it does not grow, which discards events of every kind. Code
    // that needs a particular event must run its own loop, as clipboard_text() does.
    while (XPending(x)) {
      XEvent event;
      XNextEvent(x, &event);
    }
  }
}

// Asks the program to close its window, as a title bar's close button would, so it can still save,
// ask or refuse. Returns without waiting for the outcome.
void request_close(Display* x, XWindow window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes to the client that created the window, whatever
  // events it has selected.
  XSendEvent(x, window, False, NoEventMask, &event);
  XFlush(x);
}

namespace {

// Whether the X server takes synthesized input.
bool has_xtest(Display* x) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  return XTestQueryExtension(x, &event_base, &error_base, &major, &minor);
}

}  // namespace

bool click(Display* x, int screen_x, int screen_y, unsigned button) {
  if (!has_xtest(x)) return false;
  // The pointer is moved first because a synthesized button press lands wherever the pointer is.
  XTestFakeMotionEvent(x, DefaultScreen(x), screen_x, screen_y, CurrentTime);
  XTestFakeButtonEvent(x, button, True, CurrentTime);
  XTestFakeButtonEvent(x, button, False, CurrentTime);
  // The server has handled the input on return, but the program may not have reacted yet, so its
  // effect has to be waited for.
  XSync(x, False);
  return true;
}

// `key` is an X keysym name such as "Return" or "a". Only the physical key is pressed, without
// Shift, so on a usual layout "A" types the same as "a".
bool press_key(Display* x, const char* key, bool control) {
  if (!has_xtest(x)) return false;
  const KeySym sym = XStringToKeysym(key);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(x, sym);
  const KeyCode ctrl = XKeysymToKeycode(x, XK_Control_L);
  // Checked before the first press, so a failure does not leave Control held down for later input.
  if (code == 0 || (control && ctrl == 0)) return false;
  if (control) XTestFakeKeyEvent(x, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(x, code, True, CurrentTime);
  XTestFakeKeyEvent(x, code, False, CurrentTime);
  if (control) XTestFakeKeyEvent(x, ctrl, False, CurrentTime);
  XSync(x, False);
  return true;
}

// Counts visible windows that bypass the window manager, as menus and tooltips do. These are
// direct children of the root, so one level is enough. A failed query also gives 0.
size_t popups_shown(Display* x) {
  XWindow root_return = 0;
  XWindow parent = 0;
  XWindow* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root_return, &parent, &children,
                  &count)) {
    return 0;
  }
  size_t shown = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, children[i], &attributes) &&
        attributes.override_redirect && attributes.map_state == IsViewable) {
      ++shown;
    }
  }
  if (children) XFree(children);
  return shown;
}

namespace {

// The keys' codes, as far as the server's keymap has them: fewer than
// `keys` when one is unknown.
std::vector<KeyCode> keycodes_of(Display* x,
                                 const std::vector<std::string>& keys) {
  std::vector<KeyCode> codes;
  for (const std::string& key : keys) {
    const KeySym sym = XStringToKeysym(key.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(x, sym);
    // Stops at the first unknown key; callers compare the sizes and then press nothing at all.
    if (code == 0) break;
    codes.push_back(code);
  }
  return codes;
}

}  // namespace

bool press_chord(Display* x, const std::vector<std::string>& keys) {
  if (!has_xtest(x)) return false;
  const std::vector<KeyCode> codes = keycodes_of(x, keys);
  if (codes.size() != keys.size()) return false;
  // Keys go down in the given order and come up in reverse, as on a real keyboard: for Control_L,
  // Shift_L, t the modifiers are held before t goes down and until after it is released.
  for (KeyCode code : codes) XTestFakeKeyEvent(x, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it)
    XTestFakeKeyEvent(x, *it, False, CurrentTime);
  XSync(x, False);
  return true;
}

// Synthesized keys go to the window with the focus, so this comes before press_key() or
// press_chord(). The window has to be visible; otherwise the server refuses and the focus stays
// where it was.
void focus_window(Display* x, XWindow window) {
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  XSync(x, False);
}

bool move_pointer(Display* x, int screen_x, int screen_y) {
  if (!has_xtest(x)) return false;
  XTestFakeMotionEvent(x, DefaultScreen(x), screen_x, screen_y, CurrentTime);
  XSync(x, False);
  return true;
}

// Returns atom names such as "_NET_WM_STATE_FULLSCREEN". The list is empty both when no state is
// set and when the window can't be read.
std::vector<std::string> wm_state(Display* x, XWindow window) {
  const Atom property = XInternAtom(x, "_NET_WM_STATE", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<std::string> names;
  if (XGetWindowProperty(x, window, property, 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) != Success)
    return names;
  const auto* atoms = reinterpret_cast<const Atom*>(data);
  // Xlib delivers 32-bit property items as longs, which is also the size of an Atom, so the cast
  // holds on 64-bit systems too. A missing property has format 0 and skips the loop.
  for (unsigned long i = 0; format == 32 && i < count; ++i) {
    char* name = XGetAtomName(x, atoms[i]);
    names.emplace_back(name ? name : "");
    if (name) XFree(name);
  }
  if (data) XFree(data);
  return names;
}

bool click_holding(Display* x, int screen_x, int screen_y, unsigned button,
                   const std::vector<std::string>& held) {
  if (!has_xtest(x)) return false;
  const std::vector<KeyCode> codes = keycodes_of(x, held);
  if (codes.size() != held.size()) return false;
  XTestFakeMotionEvent(x, DefaultScreen(x), screen_x, screen_y, CurrentTime);
  // The held keys enclose both the press and the release of the button, so the program sees the
  // modifiers on each.
  for (KeyCode code : codes) XTestFakeKeyEvent(x, code, True, CurrentTime);
  XTestFakeButtonEvent(x, button, True, CurrentTime);
  XTestFakeButtonEvent(x, button, False, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it)
    XTestFakeKeyEvent(x, *it, False, CurrentTime);
  XSync(x, False);
  return true;
}

// Asks the clipboard's owner for UTF-8 text and waits for its answer. nullopt stands for no owner,
// no text on offer or no answer in time; an empty clipboard text is an empty string.
std::optional<std::string> clipboard_text(Display* x, milliseconds timeout) {
  const Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
  const Atom property = XInternAtom(x, "NUVE_E2E_CLIPBOARD", False);
  // The owner writes its answer into a property of this window, which is never shown and exists
  // only for this one request.
  const XWindow window =
      XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(x, clipboard, utf8, property, window, CurrentTime);
  XFlush(x);
  std::optional<std::string> text;
  bool answered = false;
  // Not wait_until: it drains the queue, and the answer is an event.
  const auto deadline = Clock::now() + timeout;
  while (!answered) {
    XEvent event;
    // Takes only the answer to this window out of the queue and leaves other events in place.
    if (XCheckTypedWindowEvent(x, window, SelectionNotify, &event)) {
      answered = true;
      // The owner can't supply this format, or nobody owns the clipboard.
      if (event.xselection.property == None) break;
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long left = 0;
      unsigned char* data = nullptr;
      // Reads up to 4 MiB, as the length counts units of four bytes, and deletes the property
      // afterwards. Text has format 8; an owner that announces a transfer in pieces answers with
      // format 32, which is not taken as text.
      if (XGetWindowProperty(x, window, property, 0, 1 << 20, True,
                             AnyPropertyType, &type, &format, &items, &left,
                             &data) == Success &&
          data != nullptr && format == 8) {
        text.emplace(reinterpret_cast<const char*>(data), items);
      }
      if (data) XFree(data);
      break;
    }
    const int wait = remaining_ms(deadline, milliseconds(25));
    if (wait == 0) break;
    pollfd p{ConnectionNumber(x), POLLIN, 0};
    poll(&p, 1, wait);
  }
  XDestroyWindow(x, window);
  XSync(x, False);
  return answered ? text : std::nullopt;
}

namespace {

// The source half of an XDND drag (version 5), enough for one drop of a
// text/uri-list: the target asks for the data while the pointer moves over
// it (the engine reads it before it answers a move) and again at the drop,
// so selection requests are answered throughout.
class XdndSource {
 public:
  explicit XdndSource(Display* x) : x_(x) {
    root_ = DefaultRootWindow(x);
    window_ = XCreateSimpleWindow(x, root_, 0, 0, 1, 1, 0, 0, 0);
    // Needed for the server time: drop() changes a property on this window and reads the time from
    // the resulting event.
    XSelectInput(x, window_, PropertyChangeMask);
    for (auto [atom, name] : {std::pair{&aware_, "XdndAware"},
                              {&selection_, "XdndSelection"},
                              {&enter_, "XdndEnter"},
                              {&position_, "XdndPosition"},
                              {&status_, "XdndStatus"},
                              {&leave_, "XdndLeave"},
                              {&drop_, "XdndDrop"},
                              {&finished_, "XdndFinished"},
                              {&copy_, "XdndActionCopy"},
                              {&uri_list_, "text/uri-list"},
                              {&targets_, "TARGETS"}}) {
      *atom = XInternAtom(x, name, False);
    }
  }
  // Destroying the window also gives up the selection it owns.
  ~XdndSource() {
    XDestroyWindow(x_, window_);
    XFlush(x_);
  }

  // Runs the whole drag in protocol order: get a server time, own the selection, check that the
  // target takes drops, enter, move, drop, and wait for the finish. One deadline covers all steps.
  // `x` and `y` are relative to the target window.
  Status drop(XWindow target, int x, int y, std::string data,
              Clock::time_point deadline) {
    data_ = std::move(data);
    target_ = target;
    // Selection ownership and the messages carry a server time; a zero
    // length append to our own window is the way to get one.
    XChangeProperty(x_, window_, uri_list_, XA_STRING, 8, PropModeAppend,
                    nullptr, 0);
    XEvent event;
    if (!next_event(deadline, &event,
                    [](const XEvent& e) { return e.type == PropertyNotify; })) {
      return Error{"drop: no server time"};
    }
    time_ = event.xproperty.time;
    XSetSelectionOwner(x_, selection_, window_, time_);
    // The server ignores a claim without reporting an error, for instance when its time is too
    // old, so ownership is read back.
    if (XGetSelectionOwner(x_, selection_) != window_) {
      return Error{"drop: could not own XdndSelection"};
    }
    const std::optional<long> version = target_version();
    if (!version) return Error{"drop: the window takes no drops (XdndAware)"};

    int root_x = 0;
    int root_y = 0;
    XWindow child = 0;
    XTranslateCoordinates(x_, target_, root_, x, y, &root_x, &root_y, &child);
    // The top byte of the first value is the protocol version, the lower of the two sides: 5 gives
    // 0x05000000. Its lowest bit stays 0, which says that the types follow in the message itself,
    // here just one.
    send(enter_, {static_cast<long>(std::min(*version, 5L)) << 24,
                  static_cast<long>(uri_list_), 0, 0});
    // A few moves towards the point, each answered before the next.
    bool accepted = false;
    // For a root position of 100, 60 the moves go to 97,57, then 98,58, 99,59 and finally 100,60.
    for (int step = 3; step >= 0; --step) {
      // Both coordinates share one value with x in the upper 16 bits: 100 and 60 give 6553660.
      send(position_, {0, ((root_x - step) << 16) | (root_y - step),
                       static_cast<long>(time_), static_cast<long>(copy_)});
      if (!next_event(deadline, &event, [&](const XEvent& e) {
            return is_message(e, status_);
          })) {
        // Tells the target that the drag is over, so it does not keep waiting for a drop.
        send(leave_, {0, 0, 0, 0});
        return Error{"drop: the window did not answer a move"};
      }
      // Each answer replaces the last, so only the one for the final point decides. A target may
      // well refuse on the way there.
      accepted = (event.xclient.data.l[1] & 1) != 0;
    }
    if (!accepted) {
      send(leave_, {0, 0, 0, 0});
      return Error{"drop: the window refused the drag"};
    }
    send(drop_, {0, static_cast<long>(time_), 0, 0});
    // The target fetches the data after the drop message, so this wait also serves its selection
    // requests. Returning earlier would destroy the window that owns the data.
    if (!next_event(deadline, &event, [&](const XEvent& e) {
          return is_message(e, finished_);
        })) {
      return Error{"drop: the window did not finish the drop"};
    }
    if ((event.xclient.data.l[1] & 1) == 0) {
      return Error{"drop: the window did not accept the drop"};
    }
    return Status::ok_status();
  }

 private:
  // Status and finish messages carry the target's window in their first value, so messages about
  // another window are ignored.
  bool is_message(const XEvent& e, Atom type) const {
    return e.type == ClientMessage && e.xclient.message_type == type &&
           static_cast<XWindow>(e.xclient.data.l[0]) == target_;
  }

  // The XdndAware property holds the highest protocol version the window supports. Without it the
  // window does not take part in drag and drop, and nullopt is returned.
  std::optional<long> target_version() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<long> version;
    if (XGetWindowProperty(x_, target_, aware_, 0, 1, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && count == 1 && format == 32) {
      version = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) XFree(data);
    return version;
  }

  // Sends an XDND message to the target: l[0] is always our window.
  void send(Atom type, std::array<long, 4> rest) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target_;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(window_);
    for (size_t i = 0; i < rest.size(); ++i)
      event.xclient.data.l[i + 1] = rest[i];
    XSendEvent(x_, target_, False, NoEventMask, &event);
    XFlush(x_);
  }

  // The data is written to the requestor's property before the notification is sent, because the
  // requestor reads it as soon as that arrives.
  void answer(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = request.property;
    if (request.target == uri_list_) {
      XChangeProperty(x_, request.requestor, request.property, uri_list_, 8,
                      PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data_.data()),
                      static_cast<int>(data_.size()));
    } else if (request.target == targets_) {
      const Atom offered[] = {targets_, uri_list_};
      XChangeProperty(x_, request.requestor, request.property, XA_ATOM, 32,
                      PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
    } else {
      // An empty property is the protocol's refusal. Leaving out the reply would keep the
      // requestor waiting.
      reply.xselection.property = None;
    }
    XSendEvent(x_, request.requestor, False, NoEventMask, &reply);
    XFlush(x_);
  }

  // The next event `match` accepts, answering selection requests on the way;
  // false at the deadline.
  bool next_event(Clock::time_point deadline, XEvent* event,
                  const std::function<bool(const XEvent&)>& match) {
    for (;;) {
      // Events that are neither selection requests nor a match are dropped. Everything already
      // received is handled before the deadline is checked, so an answer that has arrived still
      // counts.
      while (XPending(x_)) {
        XNextEvent(x_, event);
        if (event->type == SelectionRequest) {
          answer(event->xselectionrequest);
        } else if (match(*event)) {
          return true;
        }
      }
      const int left = remaining_ms(deadline);
      if (left == 0) return false;
      pollfd p{ConnectionNumber(x_), POLLIN, 0};
      poll(&p, 1, left);
    }
  }

  Display* x_;
  XWindow root_ = 0;
  XWindow window_ = 0;
  XWindow target_ = 0;
  Time time_ = CurrentTime;
  // Kept for the whole drag, as the target may ask for it more than once.
  std::string data_;
  Atom aware_, selection_, enter_, position_, status_, leave_, drop_, finished_,
      copy_, uri_list_, targets_;
};

}  // namespace

Status drop_uris(const std::string& display, XWindow window, int x, int y,
                 const std::vector<std::string>& uris, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // A connection of its own: the drop must answer the window's requests
  // while the test's connection may be busy elsewhere, and wait_until()
  // throws other events away.
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return Error{"drop: cannot open " + display};
  std::string list;
  // In a text/uri-list each entry ends with CR LF, including the last.
  for (const std::string& uri : uris) list += uri + "\r\n";
  Status status;
  {
    // The block ends the source's life before the connection is closed, because its destructor
    // still sends requests over it.
    XdndSource source(connection);
    status = source.drop(window, x, y, std::move(list), deadline);
  }
  XCloseDisplay(connection);
  return status;
}

// Reads the window's pixels from the server. nullopt covers a window that has gone, is not visible
// or reaches beyond the screen, and one that shrank after its size was read.
std::optional<Image> capture(Display* x, XWindow window) {
  Geometry g = geometry(x, window);
  if (g.width <= 0 || g.height <= 0) return std::nullopt;
  XImage* raw = XGetImage(x, window, 0, 0, static_cast<unsigned>(g.width),
                          static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
  if (raw == nullptr) return std::nullopt;
  Image image;
  image.width = g.width;
  image.height = g.height;
  image.pixels.reserve(static_cast<size_t>(g.width) * g.height);
  // The masks tell where each channel sits in a pixel. With 0xff0000, 0xff00 and 0xff the shifts
  // are 16, 8 and 0, and pixel 0x336699 splits into 0x33, 0x66 and 0x99. The channels are taken as
  // 8 bits wide, which fits the 24-bit screen that XServer::start() asks for.
  int rs = mask_shift(raw->red_mask);
  int gs = mask_shift(raw->green_mask);
  int bs = mask_shift(raw->blue_mask);
  for (int yy = 0; yy < g.height; ++yy) {
    for (int xx = 0; xx < g.width; ++xx) {
      unsigned long p = XGetPixel(raw, xx, yy);
      image.pixels.push_back(
          Rgb{static_cast<uint8_t>((p & raw->red_mask) >> rs),
              static_cast<uint8_t>((p & raw->green_mask) >> gs),
              static_cast<uint8_t>((p & raw->blue_mask) >> bs)});
    }
  }
  XDestroyImage(raw);
  return image;
}

// Each channel has to be within the tolerance by itself: with 8, (200, 100, 50) and (206, 100, 41)
// are not near, since blue differs by 9.
bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// Share of pixels near `colour`, from 0 to 1, in a rectangle that excludes x1 and y1. A negative
// x1 or y1 means the image's edge. In an image 100 wide, x from 90 to 150 is cut to 90 to 100;
// over 10 rows that is 100 pixels, and 25 hits give 0.25.
double share_near(const Image& image, Rgb colour, int tolerance, int x0, int y0,
                  int x1, int y1) {
  if (x1 < 0) x1 = image.width;
  if (y1 < 0) y1 = image.height;
  x0 = std::clamp(x0, 0, image.width);
  // The lower bound is x0, so a reversed rectangle becomes empty instead of giving a negative
  // width.
  x1 = std::clamp(x1, x0, image.width);
  y0 = std::clamp(y0, 0, image.height);
  y1 = std::clamp(y1, y0, image.height);
  size_t total = static_cast<size_t>(x1 - x0) * (y1 - y0);
  // An empty rectangle counts as no match, which also avoids a division by zero.
  if (total == 0) return 0.0;
  size_t hits = 0;
  for (int yy = y0; yy < y1; ++yy) {
    for (int xx = x0; xx < x1; ++xx) {
      if (near(image.at(xx, yy), colour, tolerance)) ++hits;
    }
  }
  return static_cast<double>(hits) / static_cast<double>(total);
}

bool write_ppm(const Image& image, const std::string& path) {
  std::ofstream file(path, std::ios::binary);
  file << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (const Rgb& p : image.pixels) {
    const char rgb[3] = {static_cast<char>(p.r), static_cast<char>(p.g),
                         static_cast<char>(p.b)};
    file.write(rgb, 3);
  }
  // A failed open or write leaves the stream in a failed state, so this one check covers the
  // earlier steps.
  return static_cast<bool>(file);
}

// ---- /proc -----------------------------------------------------------------

std::vector<pid_t> descendants(pid_t pid, std::string_view comm_prefix) {
  // A single snapshot of all processes is taken first and then searched, since /proc lists them
  // without their children.
  std::map<pid_t, std::pair<pid_t, std::string>> table;  // pid -> ppid, comm
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {};
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long id = std::strtol(entry->d_name, &end, 10);
    // Only purely numeric names are processes; entries such as "self" are passed over.
    if (*end != '\0' || id <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    // A process may end between the listing and this read.
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    size_t open = line.find('(');
    // The last closing parenthesis ends the name: "42 (a (b) c) S 7" gives the name "a (b) c" and,
    // from the rest, state S and parent 7.
    size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    table[static_cast<pid_t>(id)] = {parent,
                                     line.substr(open + 1, close - open - 1)};
  }
  closedir(proc);
  std::vector<pid_t> found;
  std::vector<pid_t> frontier{pid};
  // Children are followed whether or not their own name matches, so a matching process behind a
  // shell or wrapper is still found. `pid` itself is not reported.
  while (!frontier.empty()) {
    pid_t current = frontier.back();
    frontier.pop_back();
    for (const auto& [child, info] : table) {
      if (info.first != current) continue;
      frontier.push_back(child);
      // Compares the start of the name only, and an empty prefix accepts every descendant. The
      // kernel cuts a program's name to 15 characters, so a longer prefix finds none.
      if (info.second.rfind(comm_prefix, 0) == 0) found.push_back(child);
    }
  }
  return found;
}

// Returns the number in one line of the status file: for "VmRSS", the line "VmRSS:    1234 kB"
// gives 1234. nullopt means that the process has gone or has no such field.
std::optional<uint64_t> status_kb(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // The colon makes the whole field name match, not just its beginning.
  std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    return std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
  }
  return std::nullopt;
}

}  // namespace nuve::e2e
