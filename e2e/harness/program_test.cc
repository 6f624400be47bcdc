// nuve-desktop-e2e as a user meets it: a window on a display, the site over
// https, resizing, a crash of the page's process, closing the window.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using ProgramTest = E2eTest;

// Whether the page's last report saw a viewport of `width` x `height`.
nlohmann::json viewport(int width, int height) {
  return {{"innerWidth", width}, {"innerHeight", height}};
}

bool shows_site_root(const Image& image) {
  return share_near(image, kSiteRootColour, 4) > 0.9;
}

TEST_F(ProgramTest, OpensCentredWindowShowsSiteAndExitsCleanlyOnClose) {
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(start(program_path()));
  XWindow window = wait_window();
  ASSERT_NE(window, 0u);

  Geometry g = geometry(x(), window);
  EXPECT_EQ(g.width, 1280);
  EXPECT_EQ(g.height, 840);
  EXPECT_EQ(g.x, (x_->width() - 1280) / 2) << "not centred horizontally";
  EXPECT_EQ(g.y, (x_->height() - 840) / 2) << "not centred vertically";
  EXPECT_EQ(min_size_hint(x(), window), std::make_pair(380, 560))
      << "a window manager would let the user drag it smaller";

  auto loaded =
      site_->take_report("loaded", kStartTimeout, {{"host", "nuve.test"}});
  ASSERT_TRUE(loaded) << "the site root did not report\n" << diagnostics();
  EXPECT_EQ((*loaded)["href"], "https://nuve.test/");
  EXPECT_EQ((*loaded)["scheme"], "https");
  EXPECT_EQ((*loaded)["innerWidth"], 1280);
  EXPECT_EQ((*loaded)["innerHeight"], 840);
  EXPECT_EQ((*loaded)["devicePixelRatio"], 1);
  EXPECT_EQ((*loaded)["hasNuve"], true)
      << "the page interface is not installed as a global object";

  auto image = wait_for_pixels(window, shows_site_root);
  ASSERT_TRUE(image && shows_site_root(*image))
      << "the loaded site root is not on screen; " << keep(image);

  close_and_expect_clean_exit(window);
}

struct ResizeStep {
  int width;
  int height;
  int expected_width;
  int expected_height;
  const char* why;
};

constexpr ResizeStep kResizeSteps[] = {
    {1600, 1000, 1600, 1000, "grow"},
    {380, 560, 380, 560, "shrink straight to the minimum"},
    {1000, 700, 1000, 700, "grow from the minimum"},
    {1920, 1080, 1920, 1080, "as big as the screen"},
    {200, 300, 380, 560, "below the minimum: held at the minimum"},
    {1281, 841, 1281, 841, "odd sizes"},
};

TEST_F(ProgramTest, PageViewportFollowsClientAreaDownToMinimum) {
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(start(program_path()));
  XWindow window = wait_window();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(
      site_->take_report("loaded", kStartTimeout, {{"host", "nuve.test"}}))
      << diagnostics();

  for (const auto& step : kResizeSteps) {
    SCOPED_TRACE(step.why);
    resize(x(), window, step.width, step.height);
    bool sized = wait_until(
        x(),
        [&] {
          Geometry g = geometry(x(), window);
          return g.width == step.expected_width &&
                 g.height == step.expected_height;
        },
        kStepTimeout);
    Geometry g = geometry(x(), window);
    EXPECT_TRUE(sized) << "window is " << g.width << "x" << g.height
                       << ", expected " << step.expected_width << "x"
                       << step.expected_height;
    auto seen =
        site_->take_report("resize", kStepTimeout,
                           viewport(step.expected_width, step.expected_height));
    EXPECT_TRUE(seen) << "the page never saw a viewport of "
                      << step.expected_width << "x" << step.expected_height
                      << "\n"
                      << site_->log();
  }
  // The page fills the client area at the last size too, not only its
  // viewport numbers.
  auto image = wait_for_pixels(window, shows_site_root);
  ASSERT_TRUE(image && shows_site_root(*image)) << keep(image);
  EXPECT_EQ(image->width, 1281);
  EXPECT_TRUE(
      near(image->at(image->width - 1, image->height - 1), kSiteRootColour, 4))
      << "the bottom-right corner is not the page's; " << keep(image);

  close_and_expect_clean_exit(window);
}

// On a desktop scaled to 2, the window has twice the pixels of its logical
// size, and the page still sees the logical client area.
TEST_F(ProgramTest, ScaledDesktopKeepsLogicalSizes) {
  session_env_ = {"GDK_SCALE=2"};
  // A screen that holds the window at twice its size: on a smaller one the
  // first start fits the window to the screen.
  auto big = XServer::start(3840, 2160);
  ASSERT_TRUE(big) << big.error().message;
  x_ = std::move(big).value();
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(start(program_path()));
  XWindow window = wait_window();
  ASSERT_NE(window, 0u);
  auto loaded =
      site_->take_report("loaded", kStartTimeout, {{"host", "nuve.test"}});
  ASSERT_TRUE(loaded) << diagnostics();
  EXPECT_EQ((*loaded)["devicePixelRatio"], 2);
  EXPECT_EQ((*loaded)["innerWidth"], 1280);
  EXPECT_EQ((*loaded)["innerHeight"], 840);
  Geometry g = geometry(x(), window);
  EXPECT_EQ(g.width, 2560);
  EXPECT_EQ(g.height, 1680);

  // 1600 x 1200 physical pixels are 800 x 600 logical ones.
  resize(x(), window, 1600, 1200);
  EXPECT_TRUE(site_->take_report("resize", kStepTimeout, viewport(800, 600)))
      << "the page never saw a viewport of 800x600\n"
      << site_->log();
  close_and_expect_clean_exit(window);
}

TEST_F(ProgramTest, ReloadsSiteWhenPageProcessCrashes) {
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(start(program_path()));
  XWindow window = wait_window();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(
      site_->take_report("loaded", kStartTimeout, {{"host", "nuve.test"}}))
      << diagnostics();

  auto web_processes = descendants(program_->pid(), "WebKitWebProces");
  ASSERT_FALSE(web_processes.empty())
      << "no WebKitWebProcess below the program";
  for (pid_t pid : web_processes) kill(pid, SIGKILL);

  auto again =
      site_->take_report("loaded", kStartTimeout, {{"host", "nuve.test"}});
  ASSERT_TRUE(again) << "the site was not loaded again after the crash\n"
                     << diagnostics();
  EXPECT_EQ((*again)["href"], "https://nuve.test/");
  auto image = wait_for_pixels(window, shows_site_root);
  ASSERT_TRUE(image && shows_site_root(*image))
      << "the window does not show the site again; " << keep(image);

  close_and_expect_clean_exit(window);
}

TEST_F(ProgramTest, ForeignPageCannotLoadFrameOrFetchLocalOrigin) {
  // The site root sends the main webview on to a page of another site that
  // tries every way a page has to reach the local origin.
  ASSERT_NO_FATAL_FAILURE(start_site("https://evil.test/probe"));
  ASSERT_NO_FATAL_FAILURE(start(program_path()));
  XWindow window = wait_window();
  ASSERT_NE(window, 0u);

  auto probe =
      site_->take_report("probe", kStartTimeout, {{"host", "evil.test"}});
  ASSERT_TRUE(probe) << "the foreign page did not report\n" << diagnostics();
  EXPECT_EQ((*probe)["fetched"], "refused");
  auto still =
      site_->take_report("still-here", kStepTimeout, {{"host", "evil.test"}});
  ASSERT_TRUE(still) << "following a link to the local origin took the "
                        "foreign page away\n"
                     << diagnostics();
  EXPECT_EQ((*still)["href"], "https://evil.test/probe");

  // The frames (500 x 400 at (40, 60) and (600, 60) on the page) show
  // nothing of the dark page with its violet text.
  auto image = wait_for_pixels(window, [](const Image& i) {
    return share_near(i, kProbeColour, 2) > 0.8;
  });
  ASSERT_TRUE(image);
  EXPECT_GT(share_near(*image, kProbeColour, 2), 0.8)
      << "the foreign page is not on screen; " << keep(image);
  for (int left : {40, 600}) {
    SCOPED_TRACE("frame at x=" + std::to_string(left));
    EXPECT_EQ(
        share_near(*image, kLocalBackground, 3, left, 60, left + 500, 460), 0.0)
        << keep(image);
    EXPECT_EQ(share_near(*image, kLocalText, 3, left, 60, left + 500, 460), 0.0)
        << keep(image);
  }

  close_and_expect_clean_exit(window);
}

// Started with neither DISPLAY nor WAYLAND_DISPLAY (the launch passes only
// what it sets): one line on stderr and the fatal exit status, no crash.
TEST_F(ProgramTest, WithoutDisplayExitsWithFatalStatusAndOneLine) {
  ASSERT_NO_FATAL_FAILURE(start_without_display(program_path()));
  auto status = program_->wait(kStepTimeout);
  ASSERT_TRUE(status) << "the program hangs without a display";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 7)
      << describe_status(*status);
  const std::string text = stderr_text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1)
      << "not one line:\n" << text;
  EXPECT_NE(text.find("error while running NUVE desktop: no display could "
                      "be opened"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace nuve::e2e
