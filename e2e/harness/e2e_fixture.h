#ifndef NUVE_E2E_HARNESS_E2E_FIXTURE_H_
#define NUVE_E2E_HARNESS_E2E_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace nuve::e2e {

// Generous: the first start of the engine on two busy cores is slow.
inline constexpr milliseconds kStartTimeout{45000};
inline constexpr milliseconds kStepTimeout{15000};

inline constexpr Rgb kSiteRootColour{0x20, 0xa0, 0x60};  // e2e/site root page
inline constexpr Rgb kProbeColour{0xff, 0xff, 0xff};     // evil.test/probe
inline constexpr Rgb kLocalBackground{0x0a, 0x0a, 0x0b};
// The error page's light look (a desktop with no preference for dark
// shows it) and its dark one's button; its dark background is the above.
inline constexpr Rgb kErrorLightBackground{0xf7, 0xf5, 0xff};
inline constexpr Rgb kErrorLightButton{0x6d, 0x28, 0xd9};
inline constexpr Rgb kErrorDarkButton{0xc4, 0xb5, 0xfd};
inline constexpr Rgb kLocalText{0xc4, 0xb5, 0xfd};

// One test: its own directory, X server, test site and program process.
// Skips (loudly) only when a tool the harness runs is not installed.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Use with ASSERT_NO_FATAL_FAILURE. `server_js`: a site speaking the
  // test site's protocol in place of site/server.js.
  void start_site(std::string next = "", std::string server_js = "");
  void start(const std::string& program, std::vector<std::string> args = {},
             bool read_stdout = false);
  void start_without_display(const std::string& program);
  XWindow wait_window();
  // Starts the test site and the program, and waits for its window (kept in
  // window_) and for the site root's first load.
  void start_program_on_site();
  // The result report of `script` run on `channel` (see site/server.js:
  // drive()); {"ok": false} with a test failure when no page ran it.
  nlohmann::json run(std::string_view channel, std::string_view script);
  // Opens the in-app browser at `url` below a strip of `top` pixels and
  // waits for that page (on `host`) to report its load. Use with
  // ASSERT_NO_FATAL_FAILURE.
  void open_in_app(const std::string& url, const std::string& host,
                   int top = 100);
  // Adds an element to the site root from `html` (its first element, given
  // an id), runs `script` after it, and returns the element's centre on the
  // screen.
  std::pair<int, int> add_to_main(std::string_view id, std::string_view html,
                                  std::string_view script = "");
  // The on-screen centre of `rect` (a page's DOMRect as JSON) in a webview
  // whose top is `top` pixels below the window's; a test failure and
  // (0, 0) when `rect` is none.
  std::pair<int, int> screen_centre(const nlohmann::json& rect, int top = 0);
  // Closes the window as a user would and expects exit status 0.
  void close_and_expect_clean_exit(XWindow window);
  // Waits until a capture of `window` satisfies `check`; returns the last
  // capture either way.
  std::optional<Image> wait_for_pixels(
      XWindow window, const std::function<bool(const Image&)>& check,
      milliseconds timeout = kStepTimeout);

  // Makes a scratch handler the desktop's default browser for http(s)
  // addresses (before start()): a desktop entry whose program appends its
  // argument to a file, which opened() reads. Use with
  // ASSERT_NO_FATAL_FAILURE.
  void install_browser_handler();
  // The addresses the desktop's default browser was asked to open, in order.
  std::vector<std::string> opened() const;

  // The program's stderr and the site's log, for failure messages.
  std::string diagnostics() const;
  std::string stderr_text() const;
  // Keeps a capture for a failure message: saves it beside the other
  // temporary files (outside the test's own directory, which goes away)
  // and says where.
  std::string keep(const std::optional<Image>& image) const;
  Display* x() const { return x_->x(); }

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<Site> site_;
  std::unique_ptr<Process> program_;
  XWindow window_ = 0;
  std::vector<std::string> session_env_;  // added to the program's env
  std::string in_namespace_;  // Launch::in_namespace of the next start()
  mutable int kept_ = 0;
};

// The program under test; fails the test when the build made none.
std::string program_path();

}  // namespace nuve::e2e

#endif  // NUVE_E2E_HARNESS_E2E_FIXTURE_H_
