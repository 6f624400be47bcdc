// A foreign page in the in-app browser keeps to its box: downloads nobody
// clicked wait for the user's answer to the shell's question, clicked ones
// go at once; full screen shows the shell's notice and Escape leaves it; a
// page asking to stay cannot keep the in-app browser open; and the site's
// cookies and storage stay the site's.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kTop = 100;
constexpr Rgb kAllowColour{0x2f, 0x6f, 0xd6};
constexpr Rgb kBlockColour{0x8c, 0x2f, 0x39};
constexpr Rgb kNoticeColour{0x14, 0x14, 0x18};

// The centre of the pixels near `colour` in `image`, if there are enough
// to be a button.
std::optional<std::pair<int, int>> centre_of(const Image& image, Rgb colour) {
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (near(image.at(x, y), colour, 10)) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  }
  if (n < 100) return std::nullopt;
  return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

class ForeignPageTest : public E2eTest {
 protected:
  void start_program() {
    home_ = dir_->path() + "/home";
    fs::create_directories(home_ + "/.config");
    std::ofstream(home_ + "/.config/user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    downloads_ = home_ + "/Downloads";
    ASSERT_NO_FATAL_FAILURE(start_program_on_site());
    ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test",
                                        kTop));
  }

  size_t files_in_downloads() const {
    if (!fs::exists(downloads_)) return 0;
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator(downloads_))
      ++n;
    return n;
  }

  // Twenty hidden frames of the in-app browser's page, each answered with
  // an attachment.
  void flood_with_frames(const std::string& tag) {
    json ran = run("inapp",
                   "for (let i = 0; i < 20; ++i) {\n"
                   "  const f = document.createElement('iframe');\n"
                   "  f.style.display = 'none';\n"
                   "  f.src = '/download/attachment?" + tag + "=' + i;\n"
                   "  document.body.appendChild(f);\n"
                   "}\nreturn true;");
    ASSERT_EQ(ran["value"], true) << ran.dump();
  }

  // Waits for the question and clicks its answer; false when it never
  // showed.
  bool answer(Rgb colour) {
    std::optional<std::pair<int, int>> at;
    auto image = wait_for_pixels(window_, [&](const Image& shot) {
      at = centre_of(shot, colour);
      return at.has_value();
    });
    if (!at) {
      ADD_FAILURE() << "no download question; " << keep(image);
      return false;
    }
    const Geometry g = geometry(x(), window_);
    return click(x(), g.x + at->first, g.y + at->second);
  }

  // Adds an element `tag` over the top left of the in-app browser's page,
  // set up by `setup` (script naming it `t`), and clicks it with XTest as
  // the user would.
  void click_in_page(std::string_view tag, std::string_view setup) {
    json rect = run("inapp",
                    "const t = document.createElement('" + std::string(tag) +
                        "');\n" + std::string(setup) +
                        "t.style = 'position:fixed;left:0;top:0;width:120px;"
                        "height:60px;background:#0f0';\n"
                        "document.body.appendChild(t);\n"
                        "return t.getBoundingClientRect().toJSON();")["value"];
    auto [cx, cy] = screen_centre(rect, kTop);
    ASSERT_TRUE(click(x(), cx, cy)) << "the X server has no XTest";
  }

  std::string home_;
  std::string downloads_;
};

TEST_F(ForeignPageTest, DownloadsNobodyClickedWaitForTheUsersAnswer) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  const Site::Mark mark = site_->mark();
  ASSERT_NO_FATAL_FAILURE(flood_with_frames("a"));
  // Asked once; nothing is written while the question is open.
  auto image = wait_for_pixels(window_, [](const Image& shot) {
    return centre_of(shot, kAllowColour).has_value() &&
           centre_of(shot, kBlockColour).has_value();
  });
  ASSERT_TRUE(image && centre_of(*image, kAllowColour)) << keep(image);
  EXPECT_EQ(files_in_downloads(), 0u);
  EXPECT_FALSE(site_->find_report("download", mark, milliseconds(500)))
      << "the site heard of a held download";

  ASSERT_TRUE(answer(kBlockColour));
  // Blocked: the question goes, no file comes, the site hears nothing, and
  // the page stays blocked without asking again.
  image = wait_for_pixels(window_, [](const Image& shot) {
    return !centre_of(shot, kAllowColour).has_value();
  });
  EXPECT_FALSE(centre_of(*image, kAllowColour)) << keep(image);
  ASSERT_NO_FATAL_FAILURE(flood_with_frames("b"));
  image = wait_for_pixels(
      window_,
      [](const Image& shot) {
        return centre_of(shot, kAllowColour).has_value();
      },
      milliseconds(2000));
  EXPECT_FALSE(image && centre_of(*image, kAllowColour))
      << "asked again on a blocked page; " << keep(image);
  EXPECT_EQ(files_in_downloads(), 0u);
  EXPECT_FALSE(site_->find_report("download", mark, milliseconds(0)));

  // A download the user clicks still goes, as the site hears.
  ASSERT_NO_FATAL_FAILURE(click_in_page(
      "a", "t.href = '/download/file'; t.download = 'clicked.txt';\n"));
  auto finished = site_->find_report("download", mark, kStepTimeout,
                                     {{"what", "finished"}});
  ASSERT_TRUE(finished) << diagnostics();
  EXPECT_EQ((*finished)["payload"]["name"], "clicked.txt");
  EXPECT_EQ(files_in_downloads(), 1u);

  // A new page of the same site starts over: asked again, and allowed, all
  // its frames' files come.
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/next", "evil.test",
                                      kTop));
  ASSERT_NO_FATAL_FAILURE(flood_with_frames("c"));
  ASSERT_TRUE(answer(kAllowColour));
  ASSERT_TRUE(wait_until(
      x(), [&] { return files_in_downloads() == 21; }, kStepTimeout))
      << files_in_downloads() << " files\n"
      << diagnostics();
  // All of them ended, as the site hears: a close while one still runs
  // would ask the user first.
  const auto finished_count = [&] {
    size_t count = 0;
    for (const json& report : site_->reports("download", mark))
      count += report["what"] == "finished" ? 1 : 0;
    return count;
  };
  EXPECT_TRUE(wait_until(x(), [&] { return finished_count() == 21; },
                         kStepTimeout))
      << finished_count() << " finished\n" << diagnostics();
  // Blocked downloads are no failures: nothing said of them on stderr.
  EXPECT_EQ(stderr_text().find("download of "), std::string::npos)
      << stderr_text();
  close_and_expect_clean_exit(window_);
}

TEST_F(ForeignPageTest, FullScreenShowsTheShellsNoticeAndEscapeLeavesIt) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  const Site::Mark mark = site_->mark();
  // The page keeps Escape for itself, as a trap would.
  ASSERT_NO_FATAL_FAILURE(click_in_page(
      "div",
      "addEventListener('keydown', (e) => e.preventDefault(), true);\n"
      "t.onclick = () => document.documentElement.requestFullscreen();\n"
      "document.addEventListener('fullscreenchange', () => "
      "report('fullscreen', {on: !!document.fullscreenElement}));\n"));
  ASSERT_TRUE(site_->find_report("fullscreen", mark, kStepTimeout,
                                 {{"on", true}}))
      << diagnostics();
  auto image = wait_for_pixels(window_, [](const Image& shot) {
    return share_near(shot, kNoticeColour, 8) > 0.002;
  });
  EXPECT_TRUE(image && share_near(*image, kNoticeColour, 8) > 0.002)
      << "no notice; " << keep(image);

  const Site::Mark before_escape = site_->mark();
  focus_window(x(), window_);
  ASSERT_TRUE(press_key(x(), "Escape", false));
  EXPECT_TRUE(site_->find_report("fullscreen", before_escape, kStepTimeout,
                                 {{"on", false}}))
      << "Escape did not leave full screen\n"
      << diagnostics();
  close_and_expect_clean_exit(window_);
}

TEST_F(ForeignPageTest, APageAskingToStayCannotKeepTheBrowserOpen) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  // The engine asks only for a page the user has used: a click first.
  const Site::Mark mark = site_->mark();
  ASSERT_NO_FATAL_FAILURE(click_in_page(
      "div",
      "addEventListener('beforeunload', (e) => {\n"
      "  e.preventDefault(); e.returnValue = 'stay';\n"
      "});\n"
      "t.onclick = () => report('used');\n"));
  ASSERT_TRUE(site_->find_report("used", mark, kStepTimeout)) << diagnostics();
  json closed = run("main",
                    "const t = performance.now();\n"
                    "await window.nuve.invoke('browser_close');\n"
                    "return performance.now() - t;");
  ASSERT_EQ(closed["ok"], true) << closed.dump();
  EXPECT_LT(closed["value"].get<double>(), 2000.0);
  // Re-pointed while hidden, the page is left without asking anyone.
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://other.test/page", "other.test",
                                      kTop));
  close_and_expect_clean_exit(window_);
}

TEST_F(ForeignPageTest, ALoopOfDialogsCanBeStopped) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  const Site::Mark mark = site_->mark();
  json ran = run("inapp",
                 "setTimeout(() => {\n"
                 "  for (let i = 0; i < 1000; ++i) alert('again ' + i);\n"
                 "  report('dialogs', {confirmed: confirm('sure?'),\n"
                 "                     prompted: prompt('name?', 'x')});\n"
                 "}, 100);\nreturn true;");
  ASSERT_EQ(ran["value"], true) << ran.dump();
  // The first dialog is answered; the second, coming at once, offers to
  // stop the page's dialogs, which the user chooses from the keyboard.
  auto first = find_window(x(), "evil.test", kStepTimeout);
  ASSERT_TRUE(first) << "no dialog\n" << diagnostics();
  focus_window(x(), *first);
  ASSERT_TRUE(press_key(x(), "Return", false));
  std::optional<XWindow> second;
  ASSERT_TRUE(wait_until(
      x(),
      [&] {
        second = find_window(x(), "evil.test", milliseconds(0));
        return second && *second != *first;
      },
      kStepTimeout))
      << "no second dialog\n" << diagnostics();
  focus_window(x(), *second);
  ASSERT_TRUE(press_chord(x(), {"Alt_L", "p"}));
  ASSERT_TRUE(press_chord(x(), {"Alt_L", "o"}));
  // The page's remaining dialogs are answered at once, unseen.
  auto done = site_->find_report("dialogs", mark, kStepTimeout);
  ASSERT_TRUE(done) << diagnostics();
  EXPECT_EQ((*done)["confirmed"], false);
  EXPECT_EQ((*done)["prompted"], nullptr);
  // The site's page answered throughout.
  EXPECT_EQ(run("main", "return 1 + 1;")["value"], 2);
  close_and_expect_clean_exit(window_);
}

TEST_F(ForeignPageTest, AFloodOfWindowOpenLoadsOnePageInPlace) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  const size_t navs_before =
      run("main", "return navEvents.length;")["value"].get<size_t>();
  const Site::Mark mark = site_->mark();
  ASSERT_NO_FATAL_FAILURE(click_in_page(
      "div",
      "t.onclick = () => {\n"
      "  let opened = 0;\n"
      "  for (let i = 0; i < 50; ++i)\n"
      "    if (window.open('/next?open=' + i)) ++opened;\n"
      "  report('opened-many', {opened});\n"
      "};\n"));
  auto report = site_->find_report("opened-many", mark, kStepTimeout);
  ASSERT_TRUE(report) << diagnostics();
  EXPECT_EQ((*report)["opened"], 0) << "no window was opened";
  // In the in-app browser a new window loads in place: each request
  // replaces the one before, the newest loads, and the site hears of a
  // load or two, not of fifty.
  ASSERT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"href", "https://evil.test/next?open=49"}}))
      << diagnostics();
  json navs = run("main", "return navEvents.slice(" +
                              std::to_string(navs_before) + ");")["value"];
  ASSERT_TRUE(navs.is_array() && !navs.empty()) << navs.dump();
  EXPECT_LE(navs.size(), 3u) << navs.dump();
  EXPECT_EQ(navs.back(), "https://evil.test/next?open=49");
  EXPECT_FALSE(find_window(x(), "popup evil.test", milliseconds(0)));
  close_and_expect_clean_exit(window_);
}

TEST_F(ForeignPageTest, HistoryAndTitleFloodsReachTheSiteThinned) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  json before = run("main", "return [navEvents.length, pageEvents];");
  ASSERT_TRUE(before["value"].is_array()) << before.dump();
  const Site::Mark mark = site_->mark();
  // The engine itself refuses pushState beyond 100 calls in 10 seconds.
  json ran = run("inapp",
                 "let pushed = 0;\n"
                 "for (let i = 0; i < 10000; ++i) {\n"
                 "  try { history.pushState({i}, '', '/page?step=' + i); "
                 "++pushed; } catch (e) {}\n"
                 "  document.title = 'flood ' + i;\n"
                 "}\nreturn pushed;");
  ASSERT_EQ(ran["ok"], true) << ran.dump();
  EXPECT_GT(ran["value"].get<int>(), 0);
  // The site hears the newest state, thinned, and no navigation.
  EXPECT_TRUE(site_->find_report("page", mark, kStepTimeout,
                                 {{"title", "flood 9999"}}))
      << diagnostics();
  json after = run("main", "return [navEvents.length, pageEvents];");
  ASSERT_TRUE(after["value"].is_array()) << after.dump();
  EXPECT_EQ(after["value"][0], before["value"][0]) << "pushState navigated";
  EXPECT_LT(after["value"][1].get<int>() - before["value"][1].get<int>(),
            2000)
      << "not thinned";
  close_and_expect_clean_exit(window_);
}

TEST_F(ForeignPageTest, TheSitesCookiesAndStorageStayTheSites) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  json set = run("main",
                 "localStorage.setItem('mine', 'site');\n"
                 "document.cookie = 'mine=site; Secure; path=/';\n"
                 "return true;");
  ASSERT_EQ(set["value"], true) << set.dump();
  json foreign = run("inapp",
                     "localStorage.setItem('mine', 'evil');\n"
                     "document.cookie = 'mine=evil; Secure; path=/; "
                     "domain=nuve.test';\n"
                     "return document.cookie;");
  ASSERT_EQ(foreign["ok"], true) << foreign.dump();
  json site = run("main",
                  "return [localStorage.getItem('mine'), document.cookie];");
  EXPECT_EQ(site["value"], json({"site", "mine=site"})) << site.dump();
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
