// Faults of the engine's processes, and the window that survives them: a
// page stuck in an endless loop, a web process killed or grown past its
// memory limit, the network process killed; and a foreign page's redirect
// to a local file, which the engine refuses.

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "error_page_fixture.h"

namespace nuve::e2e {
namespace {

// The "not responding" bar's buttons (lib/shell/gtk/unresponsive_bar.cc).
constexpr Rgb kBarButton{0xf5, 0xb8, 0x3d};
constexpr Rgb kEvilPage{0xc0, 0x30, 0x30};  // https://evil.test/page

// Pixels of the bar's buttons in rows [top, bottom) of `image`.
int bar_pixels(const Image& image, int top, int bottom) {
  int count = 0;
  for (int y = std::max(0, top); y < std::min(bottom, image.height); ++y)
    for (int x = 0; x < image.width; ++x)
      count += near(image.at(x, y), kBarButton, 6) ? 1 : 0;
  return count;
}

// The centres of the bar's buttons below row `top`, left to right: the
// runs of their colour along a row just inside their top edge.
std::vector<std::pair<int, int>> bar_buttons(const Image& image, int top) {
  for (int y = top; y < image.height; ++y) {
    int row = 0;
    for (int x = 0; x < image.width; ++x)
      row += near(image.at(x, y), kBarButton, 6) ? 1 : 0;
    if (row < 20) continue;
    const int probe = std::min(y + 3, image.height - 1);
    std::vector<std::pair<int, int>> buttons;
    int start = -1;
    for (int x = 0; x <= image.width; ++x) {
      const bool on = x < image.width && near(image.at(x, probe), kBarButton, 6);
      if (on && start < 0) start = x;
      if (!on && start >= 0) {
        if (x - start >= 12) buttons.push_back({(start + x) / 2, probe + 6});
        start = -1;
      }
    }
    return buttons;
  }
  return {};
}

class FaultTest : public ErrorPageTest {
 protected:
  // The page of channel `channel`'s document: its time origin, which a
  // reload changes.
  double document_of(std::string_view channel) {
    const json result = run(channel, "return performance.timeOrigin");
    EXPECT_EQ(result["ok"], true) << result.dump();
    return result.value("value", 0.0);
  }

  // Waits until the bar shows below the in-app browser's top (and never
  // over the site's strip), or until it is gone.
  std::optional<Image> wait_bar(bool shown) {
    auto image = wait_for_pixels(window_, [&](const Image& i) {
      return (bar_pixels(i, kTop, i.height) > 150) == shown;
    });
    EXPECT_TRUE(image && (bar_pixels(*image, kTop, image->height) > 150) == shown)
        << (shown ? "no bar: " : "the bar stays: ") << keep(image) << "\n"
        << diagnostics();
    if (image) {
      EXPECT_EQ(bar_pixels(*image, 0, kTop), 0) << "over the site: " << keep(image);
    }
    return image;
  }

  void press_bar_button(const Image& image, size_t index) {
    const auto buttons = bar_buttons(image, kTop);
    ASSERT_EQ(buttons.size(), 2u) << keep(image);
    const Geometry g = geometry(x(), window_);
    ASSERT_TRUE(click(x(), g.x + buttons[index].first,
                      g.y + buttons[index].second));
  }

  // The site root answers a call while the in-app browser's page is stuck.
  void expect_site_answers() {
    const json answer =
        run("main", "return await window.nuve.invoke('shell.app.name');");
    EXPECT_EQ(answer["value"], "NUVE") << answer.dump();
  }

  // The requests for `path` on `host` since `since`.
  size_t requests(Site::Mark since, std::string_view host,
                  std::string_view path) const {
    size_t count = 0;
    for (const json& request : site_->reports("request", since))
      count += request["host"] == host && request["path"] == path ? 1 : 0;
    return count;
  }
};

// A foreign page's navigation to an address that answers with a redirect
// to a local file. The engine ends the page's web process for it (measured
// on WebKitGTK 2.50: before any policy question or redirect notice, with
// or without its sandbox, and a content-blocker rule for file: does not
// stop it), so the page cannot stay; but nothing is loaded again behind
// the user's back: the referring page is not asked for, the site root
// hears of nothing after the redirect's own start, and our page offers
// "Reload".
TEST_F(FaultTest, ARedirectToALocalFileReloadsNothing) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test", kTop));
  const Site::Mark since = site_->mark();
  const std::string redirect =
      "https://evil.test/redirect?to=file%3A%2F%2F%2Fetc%2Fpasswd";
  ASSERT_EQ(run("inapp",
                "setTimeout(() => { location.href = '/redirect?to=' + "
                "encodeURIComponent('file:///etc/passwd'); }, 50); "
                "return true;")["ok"],
            true);
  ASSERT_TRUE(site_->find_report("nav", since, kStepTimeout,
                                 {{"url", redirect}}))
      << diagnostics();
  wait_error_page(kTop + 1);
  ASSERT_FALSE(HasFailure());
  // What a reload would have done, it would have done by now; the site
  // root is asked after it.
  std::this_thread::sleep_for(milliseconds(2000));
  expect_site_answers();
  EXPECT_EQ(requests(since, "evil.test", "/page"), 0u) << site_->log();
  EXPECT_EQ(requests(since, "evil.test", "/redirect"), 1u) << site_->log();
  const std::vector<json> navs = site_->reports("nav", since);
  ASSERT_EQ(navs.size(), 1u) << site_->log();
  EXPECT_EQ(navs.front()["url"], redirect);
}

// A page in an endless loop: after a few seconds the bar shows over the
// in-app browser only, while the site's page keeps answering. "Wait" hides
// it; it comes back while the page stays stuck; "Reload" ends the stuck
// process and loads the page again (one "nuve-nav"), and the bar goes.
TEST_F(FaultTest, AStuckPageGetsTheBarWaitThenReload) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test", kTop));
  ASSERT_EQ(run("inapp", "setTimeout(() => { for (;;) {} }, 50); return true;")["ok"],
            true);
  auto bar = wait_bar(true);
  ASSERT_TRUE(bar);
  expect_site_answers();

  ASSERT_NO_FATAL_FAILURE(press_bar_button(*bar, 0));  // Wait
  ASSERT_TRUE(wait_bar(false));
  expect_site_answers();
  bar = wait_for_pixels(
      window_, [](const Image& i) { return bar_pixels(i, kTop, i.height) > 150; },
      milliseconds(25000));
  ASSERT_TRUE(bar && bar_pixels(*bar, kTop, bar->height) > 150)
      << "the bar did not come back: " << keep(bar);

  const Site::Mark pressed = site_->mark();
  ASSERT_NO_FATAL_FAILURE(press_bar_button(*bar, 1));  // Reload
  EXPECT_TRUE(site_->find_report("loaded", pressed, kStepTimeout,
                                 {{"host", "evil.test"}}))
      << diagnostics();
  wait_bar(false);
  const auto navs = site_->reports("nav", pressed);
  ASSERT_EQ(navs.size(), 1u) << site_->log();
  EXPECT_EQ(navs.front()["url"], "https://evil.test/page");
  EXPECT_EQ(run("inapp", "return 6 * 7")["value"], 42);
}

// A page busy for seven seconds: the bar shows, then goes by itself when
// the page answers again, and the page is the same document.
TEST_F(FaultTest, APageThatRecoversLosesTheBarByItself) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test", kTop));
  const double before = document_of("inapp");
  ASSERT_EQ(run("inapp",
                "setTimeout(() => { const end = Date.now() + 7000; "
                "while (Date.now() < end) {} }, 50); return true;")["ok"],
            true);
  ASSERT_TRUE(wait_bar(true));
  ASSERT_TRUE(wait_bar(false));
  EXPECT_EQ(document_of("inapp"), before);
  auto image = capture(x(), window_);
  ASSERT_TRUE(image);
  EXPECT_GT(share_near(*image, kEvilPage, 8, 0, kTop + 1), 0.9) << keep(image);
}

// A page that allocates without end, in a program whose web processes may
// use 400 MiB: the engine ends its process, and the in-app browser shows
// our page saying so, with "Reload"; the site's page is not touched.
TEST_F(FaultTest, APageOverTheMemoryLimitIsEndedAndSaysSo) {
  const std::string host = NUVE_E2E_FAULT_HOST;
  ASSERT_FALSE(host.empty()) << "fault_host was not built";
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(start(host, {"400", "0.5"}));
  window_ = wait_window();
  ASSERT_NE(window_, 0u);
  ASSERT_TRUE(site_->find_report("loaded", 0, kStartTimeout,
                                 {{"host", "nuve.test"}}))
      << diagnostics();
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test", kTop));
  const Site::Mark since = site_->mark();
  // 40 MiB a tenth of a second, and no more than 3 GiB in all.
  ASSERT_EQ(run("inapp",
                "window.kept = []; const grow = setInterval(() => { "
                "for (let i = 0; i < 5; i++) kept.push(new Float64Array(1 << 20)"
                ".fill(Math.random())); if (kept.length > 384) "
                "clearInterval(grow); }, 100); return true;")["ok"],
            true);
  wait_error_page(kTop + 1);
  ASSERT_FALSE(HasFailure());
  const std::string text = page_text(10, kTop + 10);
  EXPECT_NE(text.find("evil.test ran out of memory"), std::string::npos) << text;
  EXPECT_NE(text.find("too much of this computer"), std::string::npos) << text;
  EXPECT_NE(text.find("Reload"), std::string::npos) << text;
  EXPECT_TRUE(site_->reports("nav", since).empty()) << site_->log();
  expect_site_answers();
}

// The in-app browser's web process killed: our page for the page it
// showed, with "Reload", in the in-app browser's part of the window only;
// the site's page keeps working and hears of no navigation; "Reload" loads
// the page again, as one navigation.
TEST_F(FaultTest, AKilledInAppProcessShowsReload) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  const std::vector<pid_t> before =
      descendants(program_->pid(), "WebKitWebProces");
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test", kTop));
  std::vector<pid_t> added;
  for (pid_t pid : descendants(program_->pid(), "WebKitWebProces")) {
    if (std::find(before.begin(), before.end(), pid) == before.end())
      added.push_back(pid);
  }
  ASSERT_FALSE(added.empty()) << "the in-app browser has a process of its own";
  const Site::Mark killed = site_->mark();
  for (pid_t pid : added) ASSERT_EQ(kill(pid, SIGKILL), 0);

  const Point button = wait_error_page(kTop + 1);
  ASSERT_FALSE(HasFailure());
  auto image = capture(x(), window_);
  ASSERT_TRUE(image);
  EXPECT_GT(share_near(*image, kSiteRootColour, 8, 0, 0, -1, kTop - 1), 0.5)
      << "the site keeps its strip: " << keep(image);
  expect_site_answers();
  const std::string text = page_text(10, kTop + 10);
  EXPECT_NE(text.find("evil.test stopped working"), std::string::npos) << text;
  EXPECT_NE(text.find("https://evil.test/page"), std::string::npos) << text;
  EXPECT_NE(text.find("Reload"), std::string::npos) << text;
  EXPECT_TRUE(site_->reports("nav", killed).empty()) << site_->log();

  const Site::Mark pressed = site_->mark();
  ASSERT_NO_FATAL_FAILURE(press(button));
  EXPECT_TRUE(site_->find_report("loaded", pressed, kStepTimeout,
                                 {{"host", "evil.test"}}))
      << diagnostics();
  EXPECT_EQ(navs_since(pressed, "https://evil.test/page"), 1u) << site_->log();
  image = wait_for_pixels(window_, [](const Image& i) {
    return share_near(i, kEvilPage, 8, 0, kTop + 1) > 0.9;
  });
  EXPECT_TRUE(image && share_near(*image, kEvilPage, 8, 0, kTop + 1) > 0.9)
      << keep(image);
}

// How many pidfds the process that started `child` holds on it. The engine
// holds one on its network process; the shell watches it with another.
int pidfds_of_parent(pid_t child) {
  std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
    return 0;
  std::istringstream rest(line.substr(line.rfind(')') + 1));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  const std::string fds = "/proc/" + std::to_string(parent) + "/fdinfo";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return 0;
  int found = 0;
  while (dirent* entry = readdir(dir)) {
    std::ifstream info(fds + "/" + entry->d_name);
    for (std::string field; std::getline(info, field);)
      found += field == "Pid:\t" + std::to_string(child) ? 1 : 0;
  }
  closedir(dir);
  return found;
}

// The network process killed, twice: the engine starts another each time,
// and the next load sends every cookie: the kept one from the data folder,
// the session one given back by the shell, but never a session cookie
// deleted before.
TEST_F(FaultTest, AKilledNetworkProcessLosesNoCookie) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  // A load after each change: the shell reads its copy once cookies are
  // quiet, so it holds `forgotten` before it is deleted.
  const json set = run("main",
                       "await fetch('/forgotten-cookie');"
                       "return (await fetch('/set-cookies')).status");
  ASSERT_EQ(set["value"], 204) << set.dump();
  ASSERT_NO_FATAL_FAILURE(
      open_in_app("https://www.nuve.test/page", "www.nuve.test", kTop));
  const json drop =
      run("main", "return (await fetch('/forgotten-cookie?drop')).status");
  ASSERT_EQ(drop["value"], 204) << drop.dump();
  ASSERT_NO_FATAL_FAILURE(
      open_in_app("https://other.test/page", "other.test", kTop));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round));
    const std::vector<pid_t> network =
        descendants(program_->pid(), "WebKitNetworkPr");
    ASSERT_EQ(network.size(), 1u) << diagnostics();
    ASSERT_EQ(kill(network.front(), SIGKILL), 0);
    // The shell watches the new process once it has given it the cookies.
    pid_t replacement = 0;
    EXPECT_TRUE(wait_until(
        x(),
        [&] {
          const auto now = descendants(program_->pid(), "WebKitNetworkPr");
          replacement = now.size() == 1 ? now.front() : 0;
          return replacement != 0 && replacement != network.front() &&
                 pidfds_of_parent(replacement) >= 2;
        },
        kStepTimeout))
        << "no new network process watched\n" << diagnostics();
    const Site::Mark since = site_->mark();
    const json echo = run("main", "return (await fetch('/echo')).status");
    EXPECT_EQ(echo["ok"], true) << echo.dump();
    const auto request = site_->find_report("request", since, kStepTimeout,
                                            {{"path", "/echo"}});
    ASSERT_TRUE(request) << diagnostics();
    const std::string cookie = (*request)["cookie"].get<std::string>();
    EXPECT_NE(cookie.find("kept=1"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("session=1"), std::string::npos) << cookie;
    EXPECT_EQ(cookie.find("forgotten"), std::string::npos) << cookie;
  }
}

}  // namespace
}  // namespace nuve::e2e
