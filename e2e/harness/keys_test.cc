// The window's own keys and mouse buttons, as a user presses them (XTest):
// reload and zoom of the webview with the focus (or under the pointer for
// the wheel), each remembered across a restart; history steps of the
// in-app browser, each reported once as "nuve-nav"; find in page; quit.
// The page comes first: a key the page takes is the page's.

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

constexpr int kTop = 100;  // the in-app browser's top
constexpr Rgb kFindBarColour{0x2a, 0x2a, 0x2e};

class KeysTest : public E2eTest {
 protected:
  // Clicks on nothing in the main webview's strip (y < kTop) or in the
  // in-app browser below it, giving that webview the keyboard.
  void click_main() { click_at(900, 40); }
  void click_in_app() { click_at(900, kTop + 500); }
  void click_at(int x_in_window, int y_in_window) {
    const Geometry g = geometry(x(), window_);
    ASSERT_TRUE(click(x(), g.x + x_in_window, g.y + y_in_window))
        << "the X server has no XTest";
  }

  // The viewport's CSS width of the page on `channel` once it differs from
  // `was` (or as it is after a while): page zoom narrows it.
  int width_after(std::string_view channel, int was) {
    json result = run(channel,
                      "const until = Date.now() + 10000;\n"
                      "while (innerWidth === " + std::to_string(was) +
                          " && Date.now() < until)\n"
                          "  await new Promise((w) => setTimeout(w, 20));\n"
                          "return innerWidth;");
    return result.value("value", -1);
  }

  // The "nuve-nav" payloads heard since the first `heard`, once at least one
  // more came and a moment passed for any that should not.
  std::vector<std::string> navs_since(size_t heard) {
    json result = run("main",
                      "const until = Date.now() + 10000;\n"
                      "while (navEvents.length <= " + std::to_string(heard) +
                          " && Date.now() < until)\n"
                          "  await new Promise((w) => setTimeout(w, 20));\n"
                          "await new Promise((w) => setTimeout(w, 500));\n"
                          "return navEvents.slice(" + std::to_string(heard) +
                          ");");
    std::vector<std::string> got;
    for (const json& url : result["value"]) got.push_back(url.dump());
    return got;
  }

  size_t navs_heard() {
    return run("main", "return navEvents.length").value("value", size_t{0});
  }

  void type(const std::string& text) {
    for (char c : text) ASSERT_TRUE(press_key(x(), std::string(1, c).c_str(), false));
  }

  // The id of the element holding the page's selection on `channel`.
  std::string selected_in(std::string_view channel) {
    json result = run(channel,
                      "const s = getSelection();\n"
                      "return s.rangeCount && s.toString() ? "
                      "s.anchorNode.parentElement.id : '';");
    return result.value("value", std::string("(none)"));
  }

  // Waits until the page's selection is in element `id`.
  void expect_selected(std::string_view channel, const std::string& id) {
    std::string got;
    ASSERT_TRUE(wait_until(x(), [&] { return (got = selected_in(channel)) == id; },
                           kStepTimeout))
        << "selected: \"" << got << "\", want \"" << id << "\"\n"
        << diagnostics();
  }
};

TEST_F(KeysTest, ReloadTakesOnlyTheWebviewWithTheFocus) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test", kTop));
  run("main", "window.marker = 1;");

  click_in_app();
  Site::Mark mark = site_->mark();
  ASSERT_TRUE(press_key(x(), "r", true));
  ASSERT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"host", "evil.test"}}))
      << "Ctrl+R did not reload the in-app browser\n" << diagnostics();
  // Ctrl+Shift+R and F5 in the same webview: one load each.
  Site::Mark step = site_->mark();
  ASSERT_TRUE(press_chord(x(), {"Control_L", "Shift_L", "r"}));
  ASSERT_TRUE(site_->find_report("loaded", step, kStepTimeout,
                                 {{"host", "evil.test"}}));
  step = site_->mark();
  ASSERT_TRUE(press_key(x(), "F5", false));
  ASSERT_TRUE(site_->find_report("loaded", step, kStepTimeout,
                                 {{"host", "evil.test"}}));
  run("inapp", "await new Promise((w) => setTimeout(w, 500));");
  EXPECT_EQ(site_->reports("loaded", mark).size(), 3u) << diagnostics();
  json main = run("main", "return window.marker;");
  EXPECT_EQ(main["value"], 1) << "the site root was reloaded too";

  click_main();
  mark = site_->mark();
  ASSERT_TRUE(press_key(x(), "F5", false));
  ASSERT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"host", "nuve.test"}}))
      << "F5 did not reload the main webview\n" << diagnostics();
  run("main", "await new Promise((w) => setTimeout(w, 500));");
  const auto loads = site_->reports("loaded", mark);
  ASSERT_EQ(loads.size(), 1u) << diagnostics();
  EXPECT_EQ(loads[0]["host"], "nuve.test");
  close_and_expect_clean_exit(window_);
}

TEST_F(KeysTest, APageThatTakesItsKeysKeepsThem) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  json set = run("main",
      "window.marker = 1; window.taken = [];\n"
      "addEventListener('keydown', (e) => {\n"
      "  if (e.ctrlKey && e.key !== 'Control') {\n"
      "    e.preventDefault(); taken.push(e.key);\n"
      "  }\n"
      "});\n"
      "return innerWidth;");
  const int width = set.value("value", -1);
  click_main();
  const Site::Mark mark = site_->mark();
  ASSERT_TRUE(press_key(x(), "r", true));
  ASSERT_TRUE(press_key(x(), "minus", true));
  ASSERT_TRUE(press_key(x(), "q", true));
  json seen = run("main",
      "const until = Date.now() + 10000;\n"
      "while (taken.length < 3 && Date.now() < until)\n"
      "  await new Promise((w) => setTimeout(w, 20));\n"
      "await new Promise((w) => setTimeout(w, 500));\n"
      "return [taken, window.marker, innerWidth];");
  EXPECT_EQ(seen["value"], json::array({json::array({"r", "-", "q"}), 1, width}))
      << seen.dump();
  EXPECT_TRUE(site_->reports("loaded", mark).empty());
  close_and_expect_clean_exit(window_);
}

TEST_F(KeysTest, ZoomStepsEachWebviewAndIsRememberedAcrossARestart) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  const int full = run("main", "return innerWidth;").value("value", -1);
  ASSERT_GT(full, 0);
  click_main();
  // "+" with Shift, as a US keyboard types it: 110 %.
  ASSERT_TRUE(press_chord(x(), {"Control_L", "Shift_L", "plus"}));
  int width = width_after("main", full);
  EXPECT_NEAR(width, full / 1.1, 1.5);
  json ratio = run("main", "return [devicePixelRatio, visualViewport.scale];");
  // Two steps down: 90 %; then back to 100 %; then the keypad's "+".
  ASSERT_TRUE(press_key(x(), "minus", true));
  width = width_after("main", width);
  EXPECT_EQ(width, full);
  ASSERT_TRUE(press_key(x(), "minus", true));
  width = width_after("main", width);
  EXPECT_NEAR(width, full / 0.9, 1.5);
  ASSERT_TRUE(press_key(x(), "0", true));
  width = width_after("main", width);
  EXPECT_EQ(width, full);
  ASSERT_TRUE(press_key(x(), "KP_Add", true));
  width = width_after("main", width);
  EXPECT_NEAR(width, full / 1.1, 1.5) << ratio.dump();

  // Ctrl+wheel zooms the webview under the pointer, here the in-app
  // browser, whatever has the focus: down is out.
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test", kTop));
  const int in_app = run("inapp", "return innerWidth;").value("value", -1);
  EXPECT_EQ(in_app, full) << "the main webview's zoom reached the in-app browser";
  const Geometry g = geometry(x(), window_);
  ASSERT_TRUE(click_holding(x(), g.x + 900, g.y + kTop + 500, 5, {"Control_L"}));
  EXPECT_NEAR(width_after("inapp", in_app), full / 0.9, 1.5);
  EXPECT_NEAR(run("main", "return innerWidth;").value("value", -1), full / 1.1,
              1.5);

  close_and_expect_clean_exit(window_);
  const Site::Mark mark = site_->mark();
  start(program_path());
  window_ = wait_window();
  ASSERT_TRUE(site_->find_report("loaded", mark, kStartTimeout,
                                 {{"host", "nuve.test"}}))
      << diagnostics();
  EXPECT_NEAR(run("main", "return innerWidth;").value("value", -1), full / 1.1,
              1.5);
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test", kTop));
  EXPECT_NEAR(run("inapp", "return innerWidth;").value("value", -1),
              full / 0.9, 1.5);
  close_and_expect_clean_exit(window_);
}

TEST_F(KeysTest, AltArrowsAndMouseButtonsStepTheInAppBrowserOnceEach) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test", kTop));
  Site::Mark mark = site_->mark();
  run("inapp", "document.getElementById('link').click();");
  ASSERT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"href", "https://evil.test/next"}}));
  const json page = "https://evil.test/page";
  const json next = "https://evil.test/next";

  click_in_app();
  size_t heard = navs_heard();
  ASSERT_TRUE(press_chord(x(), {"Alt_L", "Left"}));
  EXPECT_EQ(navs_since(heard), std::vector<std::string>{page.dump()});

  heard = navs_heard();
  ASSERT_TRUE(press_chord(x(), {"Alt_L", "Right"}));
  EXPECT_EQ(navs_since(heard), std::vector<std::string>{next.dump()});

  // The mouse's back and forward buttons over the in-app browser.
  const Geometry g = geometry(x(), window_);
  heard = navs_heard();
  ASSERT_TRUE(click(x(), g.x + 900, g.y + kTop + 500, 8));
  EXPECT_EQ(navs_since(heard), std::vector<std::string>{page.dump()});
  heard = navs_heard();
  ASSERT_TRUE(click(x(), g.x + 900, g.y + kTop + 500, 9));
  EXPECT_EQ(navs_since(heard), std::vector<std::string>{next.dump()});
  close_and_expect_clean_exit(window_);
}

TEST_F(KeysTest, CtrlQQuitsAsClosingTheWindowDoes) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test", kTop));
  click_in_app();
  ASSERT_TRUE(press_key(x(), "q", true));
  auto status = program_->wait(kStepTimeout);
  ASSERT_TRUE(status) << "Ctrl+Q did not end the program\n" << diagnostics();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << describe_status(*status) << "\n" << diagnostics();
}

// Ctrl+F finds as the user types, ignoring case; Enter, Shift+Enter, F3
// step and wrap; Escape gives the page its keyboard back. The bar floats
// over the webview's top right without changing the page's viewport.
TEST_F(KeysTest, FindInPageStepsThroughMatchesAndGivesTheFocusBack) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  json before = run("main",
      "document.body.innerHTML = '<p><span id=\"a\">apple</span> pear "
      "<span id=\"b\">APPLE</span> plum <span id=\"c\">Apple</span></p>';\n"
      "window.heard = [];\n"
      "for (const type of ['keydown', 'keyup'])\n"
      "  addEventListener(type, (e) => heard.push(e.key), true);\n"
      "return [innerWidth, innerHeight];");
  click_main();
  // As a window manager does: without one, the keyboard would go to the
  // window under the pointer, the engine's own.
  focus_window(x(), window_);
  ASSERT_TRUE(press_key(x(), "f", true));
  const auto bar_shown = [](const Image& i) {
    return share_near(i, kFindBarColour, 4, i.width - 400, 0, i.width, 60) > 0.2;
  };
  // The page hears Ctrl+F first (it may take it); a user then types into
  // the bar, which the page does not hear.
  auto image = wait_for_pixels(window_, bar_shown);
  EXPECT_TRUE(image && bar_shown(*image)) << "no find bar; " << keep(image);
  ASSERT_NO_FATAL_FAILURE(type("apple"));
  ASSERT_NO_FATAL_FAILURE(expect_selected("main", "a"));
  const json ctrl_f = {"Control", "f", "f", "Control"};
  EXPECT_EQ(run("main", "return heard;")["value"], ctrl_f);
  EXPECT_EQ(run("main", "return [innerWidth, innerHeight];")["value"],
            before["value"]);

  ASSERT_TRUE(press_key(x(), "Return", false));
  ASSERT_NO_FATAL_FAILURE(expect_selected("main", "b"));
  ASSERT_TRUE(press_key(x(), "F3", false));
  ASSERT_NO_FATAL_FAILURE(expect_selected("main", "c"));
  ASSERT_TRUE(press_key(x(), "Return", false));  // wraps
  ASSERT_NO_FATAL_FAILURE(expect_selected("main", "a"));
  ASSERT_TRUE(press_chord(x(), {"Shift_L", "Return"}));  // wraps back
  ASSERT_NO_FATAL_FAILURE(expect_selected("main", "c"));

  ASSERT_TRUE(press_key(x(), "Escape", false));
  image = wait_for_pixels(window_, [&](const Image& i) { return !bar_shown(i); });
  EXPECT_TRUE(image && !bar_shown(*image)) << "the bar stayed; " << keep(image);
  json focus = run("main", "return document.hasFocus();");
  EXPECT_EQ(focus["value"], true) << focus.dump();
  // The keys that went into the bar left the page's keyboard as it was:
  // the next key reaches the page.
  run("main", "heard = [];");
  ASSERT_TRUE(press_key(x(), "x", false));
  EXPECT_TRUE(wait_until(x(), [&] {
    return run("main", "return heard;")["value"] == json({"x", "x"});
  }, kStepTimeout)) << run("main", "return heard;").dump();
  close_and_expect_clean_exit(window_);
}

// In the in-app browser the bar sits over that webview, below the site's
// strip, and goes when the in-app browser closes.
TEST_F(KeysTest, FindBarFollowsTheInAppBrowserAndGoesWithIt) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test", kTop));
  click_in_app();
  ASSERT_TRUE(press_key(x(), "f", true));
  ASSERT_NO_FATAL_FAILURE(type("next"));
  ASSERT_NO_FATAL_FAILURE(expect_selected("inapp", "link"));
  const auto in_strip = [](const Image& i) {
    return share_near(i, kFindBarColour, 4, i.width - 400, 0, i.width, kTop);
  };
  const auto below = [](const Image& i) {
    return share_near(i, kFindBarColour, 4, i.width - 400, kTop, i.width,
                      kTop + 60);
  };
  auto image = wait_for_pixels(window_, [&](const Image& i) {
    return below(i) > 0.2;
  });
  ASSERT_TRUE(image);
  EXPECT_GT(below(*image), 0.2) << keep(image);
  EXPECT_EQ(in_strip(*image), 0.0) << keep(image);

  json closed = run("main", "return await window.nuve.invoke('browser_close');");
  ASSERT_EQ(closed["ok"], true) << closed.dump();
  image = wait_for_pixels(window_, [&](const Image& i) {
    return share_near(i, kFindBarColour, 4, i.width - 400, 0, i.width, 200) ==
           0.0;
  });
  EXPECT_TRUE(image && share_near(*image, kFindBarColour, 4, image->width - 400,
                                  0, image->width, 200) == 0.0)
      << "the find bar outlived the in-app browser; " << keep(image);
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
