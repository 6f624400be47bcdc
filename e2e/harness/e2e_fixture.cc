/*
 * Starts a program under test beside its own X server and test site, then lets tests drive its
 * pages, look at its pixels and check how it exits. SetUp() makes the scratch directory and the
 * display; the site has to be started before the program, because start() hands the current site
 * to the launch. Scripts go in through run() and pages answer with reports, which are searched
 * from a mark taken earlier. Input and captures go through the X display instead, aimed at
 * window_.
 */
#include "e2e_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace nuve::e2e {

// The failure for an empty path is non-fatal, so the empty string is still returned; the fatal
// check at the top of start() is what stops the launch.
std::string program_path() {
  std::string path = NUVE_E2E_PROGRAM;
  EXPECT_FALSE(path.empty()) << "nuve-desktop-e2e was not built";
  return path;
}

void E2eTest::SetUp() {
  // The skip returns from here with dir_ and x_ still null. The test body then does not run but
  // TearDown() does, where resetting null pointers does nothing.
  if (auto missing = missing_tools(); !missing.empty()) {
    std::string names;
    for (const auto& name : missing) names += " " + name;
    GTEST_SKIP() << "SKIPPED: end-to-end test needs tools that are not "
                    "installed:"
                 << names << " (scripts/deps installs them)";
  }
  auto dir = TempDir::create("nuve-e2e");
  ASSERT_TRUE(dir) << dir.error().message;
  dir_ = std::move(dir).value();
  auto x = XServer::start();
  ASSERT_TRUE(x) << x.error().message;
  x_ = std::move(x).value();
}

void E2eTest::TearDown() {
  // A program still running here failed its test; kill it before its
  // display goes away.
  program_.reset();
  // The site goes after the program, which was launched with a raw pointer to it.
  site_.reset();
  x_.reset();
}

void E2eTest::start_site(std::string next, std::string server_js) {
  Site::Options options;
  options.server_js = server_js.empty() ? NUVE_E2E_SERVER_JS : server_js;
  options.next = std::move(next);
  auto site = Site::start(options);
  ASSERT_TRUE(site) << site.error().message;
  site_ = std::move(site).value();
}

void E2eTest::start(const std::string& program, std::vector<std::string> args,
                    bool read_stdout) {
  ASSERT_FALSE(program.empty());
  Launch launch_options;
  launch_options.program = program;
  launch_options.args = std::move(args);
  launch_options.display = x_->name();
  // Null when start_site() has not run. The pointer does not own the site; site_ keeps it alive
  // until TearDown().
  launch_options.site = site_.get();
  launch_options.home = dir_->path() + "/home";
  launch_options.stderr_path = dir_->path() + "/stderr.txt";
  launch_options.read_stdout = read_stdout;
  // Copied at launch, so variables that install_browser_handler() adds later do not reach a
  // running program.
  launch_options.env = session_env_;
  launch_options.in_namespace = in_namespace_;
  auto process = launch(launch_options);
  ASSERT_TRUE(process) << process.error().message;
  program_ = std::move(process).value();
}

// Leaves display, site and session_env_ out of the launch, but uses the same stderr file as
// start(), so stderr_text() works here too.
void E2eTest::start_without_display(const std::string& program) {
  ASSERT_FALSE(program.empty());
  Launch launch_options;
  launch_options.program = program;
  launch_options.home = dir_->path() + "/home";
  launch_options.stderr_path = dir_->path() + "/stderr.txt";
  auto process = launch(launch_options);
  ASSERT_TRUE(process) << process.error().message;
  program_ = std::move(process).value();
}

XWindow E2eTest::wait_window() {
  auto window = find_window(x(), "NUVE", kStartTimeout);
  if (!window) {
    ADD_FAILURE() << "no window titled \"NUVE\" appeared\n" << diagnostics();
    // A non-fatal failure: the caller has to check for 0 before using the window, as
    // start_program_on_site() does.
    return 0;
  }
  return *window;
}

void E2eTest::start_program_on_site() {
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(start(program_path()));
  window_ = wait_window();
  ASSERT_NE(window_, 0u);
  // Searches from mark 0, since the page may have reported its load before the window was found.
  ASSERT_TRUE(
      site_->find_report("loaded", 0, kStartTimeout, {{"host", "nuve.test"}}))
      << "the site root did not load\n"
      << diagnostics();
}

nlohmann::json E2eTest::run(std::string_view channel,
                            std::string_view script) {
  auto result = site_->run(channel, script, kStepTimeout);
  if (result) return *result;
  ADD_FAILURE() << "no page on channel \"" << channel << "\" ran:\n"
                << script << "\n"
                << diagnostics();
  // Has no "value", so add_to_main() passes null on to screen_centre(), which adds its own
  // failure.
  return {{"ok", false}, {"error", "(not run)"}};
}

void E2eTest::open_in_app(const std::string& url, const std::string& host,
                          int top) {
  // Taken before the open, so an earlier load from the same host cannot match and a quick one is
  // not missed.
  const Site::Mark mark = site_->mark();
  // dump() turns the address into a quoted, escaped script literal: a"b becomes "a\"b".
  const nlohmann::json opened =
      run("main", "return await window.nuve.invoke('browser_open', {url: " +
                      nlohmann::json(url).dump() +
                      ", top: " + std::to_string(top) + "});");
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  ASSERT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"host", host}}))
      << diagnostics();
}

namespace {
std::string opened_path(const TempDir& dir) {
  return dir.path() + "/opened.txt";
}
}  // namespace

void E2eTest::install_browser_handler() {
  const std::string data = dir_->path() + "/data";
  const std::string config = dir_->path() + "/config";
  const std::string script = dir_->path() + "/record-uri";
  // mkdir() makes one level at a time, hence parent first. It fails on an existing directory, so a
  // second call in one test fails here.
  ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((data + "/applications").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  // The temporary stream closes at the end of the statement, so the script is on disk before
  // chmod() makes it executable.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '"
                        << opened_path(*dir_) << "'\n";
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  std::ofstream(data + "/applications/nuve-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\n"
         "Exec=" << script << " %u\n"
         "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  // Names the entry by its file name under applications/, so the two must stay the same.
  std::ofstream(config + "/mimeapps.list")
      << "[Default Applications]\n"
         "x-scheme-handler/http=nuve-test-browser.desktop\n"
         "x-scheme-handler/https=nuve-test-browser.desktop\n";
  session_env_.push_back("XDG_DATA_HOME=" + data);
  session_env_.push_back("XDG_CONFIG_HOME=" + config);
}

// Gives an empty list while no address has been opened, as the file does not exist yet.
std::vector<std::string> E2eTest::opened() const {
  std::ifstream file(opened_path(*dir_));
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::pair<int, int> E2eTest::add_to_main(std::string_view id,
                                         std::string_view html,
                                         std::string_view script) {
  using nlohmann::json;
  // `script` runs before the rectangle is measured, so it may still move or resize the element. It
  // is pasted in unescaped and shares a scope with `box`, which it must not declare again.
  return screen_centre(
      run("main", "const box = document.createElement('div');\n"
                  "box.innerHTML = " + json(html).dump() + ";\n"
                  "document.body.appendChild(box);\n" +
                  std::string(script) +
                  "\nreturn document.getElementById(" + json(id).dump() +
                  ").getBoundingClientRect().toJSON();")["value"]);
}

std::pair<int, int> E2eTest::screen_centre(const nlohmann::json& rect,
                                           int top) {
  if (!rect.is_object()) {
    ADD_FAILURE() << "no rectangle: " << rect.dump();
    return {0, 0};
  }
  const Geometry g = geometry(x(), window_);
  // Page coordinates plus the window's origin, with fractions cut off. For a window at (100, 50),
  // top 100 and a rect at (20, 10) sized 41 by 30, x is 100 + 40 = 140 and y is 50 + 100 + 25 =
  // 175.
  return {g.x + static_cast<int>(rect["x"].get<double>() +
                                 rect["width"].get<double>() / 2),
          g.y + top +
              static_cast<int>(rect["y"].get<double>() +
                               rect["height"].get<double>() / 2)};
}

void E2eTest::close_and_expect_clean_exit(XWindow window) {
  // Without this, a program that had already quit with status 0 would pass the check at the end.
  ASSERT_TRUE(program_->running())
      << "the program ended before it was closed: "
      << describe_status(*program_->status()) << "\n"
      << diagnostics();
  request_close(x(), window);
  auto status = program_->wait(kStepTimeout);
  ASSERT_TRUE(status) << "the program did not end after WM_DELETE_WINDOW\n"
                      << diagnostics();
  // A program killed by a signal has no exit status, so WIFEXITED is tested first.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << describe_status(*status) << "\n"
      << diagnostics();
}

std::optional<Image> E2eTest::wait_for_pixels(
    XWindow window, const std::function<bool(const Image&)>& check,
    milliseconds timeout) {
  std::optional<Image> last;
  wait_until(
      x(),
      [&] {
        // Each poll overwrites the last capture, even with a failed one. After a timeout the
        // result may be empty or not satisfy `check`, so callers test both again.
        last = capture(x(), window);
        return last && check(*last);
      },
      timeout);
  return last;
}

std::string E2eTest::stderr_text() const {
  // Null when SetUp() skipped or could not make the directory.
  if (!dir_) return "";
  std::ifstream file(dir_->path() + "/stderr.txt");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string E2eTest::keep(const std::optional<Image>& image) const {
  if (!image) return "no capture";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Leaves a plain file name: "DropTest.Name" becomes "DropTest-Name", and the '/' in a
  // parameterized test's name cannot act as a directory.
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  }
  const char* base = std::getenv("TMPDIR");
  // The counter starts at 1 for each test, so several captures of one test get separate files,
  // while running the test again writes over them.
  std::string path = std::string(base && *base ? base : "/tmp") + "/nuve-e2e-" +
                     name + "-" + std::to_string(++kept_) + ".ppm";
  return write_ppm(*image, path) ? "capture saved to " + path
                                 : "capture could not be saved";
}

std::string E2eTest::diagnostics() const {
  std::string text = "--- program stderr:\n" + stderr_text();
  // Tests that start no site get the stderr part alone.
  if (site_) text += "--- site log:\n" + site_->log();
  return text;
}

}  // namespace nuve::e2e
