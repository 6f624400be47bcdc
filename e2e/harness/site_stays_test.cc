// The main webview stays on the service, as a user meets it: a plain link
// to another site followed with a click, a middle-click or the context
// menu's "Open Link", and a form sent to another site, open in the
// desktop's default browser (a scratch handler that writes down what it
// was given) while the site stays, its requests under way and its frames
// untouched; so do a foreign popup's
// opener.location and a dropped link. A sign-in through another site's
// page and back ends on the site, whose calls are admitted, and Alt+Left
// returns from a foreign page. The keyboard focus walks from the site's
// toolbar into the in-app browser and back.

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

constexpr char kSiteRoot[] = "https://nuve.test/";
// A link or button of the site root, big enough to hit.
constexpr char kBox[] =
    "position:fixed;top:300px;left:100px;width:300px;height:150px;"
    "display:block;background:#000";

class SiteStaysTest : public E2eTest {
 protected:
  void start_program() {
    ASSERT_NO_FATAL_FAILURE(install_browser_handler());
    ASSERT_NO_FATAL_FAILURE(start_program_on_site());
    ASSERT_EQ(run("main", "return location.href")["value"], kSiteRoot);
  }

  // Waits until the desktop's browser was asked for `url`, then expects
  // exactly `want` in all, and the site root still in place, not reloaded
  // (`marker`, set on the page before, is still there).
  void expect_sent_out(const std::vector<std::string>& want) {
    ASSERT_TRUE(wait_until(
        x(), [&] { return opened().size() >= want.size(); }, kStepTimeout))
        << "the default browser was not asked\n"
        << diagnostics();
    EXPECT_EQ(opened(), want);
    json main = run("main", "return [location.href, window.marker === 1]");
    EXPECT_EQ(main["value"], json({kSiteRoot, true})) << main.dump();
  }

  // A link of the site root to `href`; its centre on the screen.
  std::pair<int, int> add_link(const std::string& href) {
    return add_to_main("link",
                       "<a id=\"link\" href=\"" + href + "\" style=\"" +
                           kBox + "\">link</a>",
                       "window.marker = 1;");
  }
};

TEST_F(SiteStaysTest, ForeignLinksTheUserFollowsOpenInTheDesktopBrowser) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  const std::string base = "https://other.test/page?via=";

  auto [x1, y1] = add_link(base + "click");
  ASSERT_TRUE(click(x(), x1, y1)) << "the X server has no XTest";
  ASSERT_NO_FATAL_FAILURE(expect_sent_out({base + "click"}));

  // The engine takes a middle-click as a plain click of button 2.
  ASSERT_TRUE(click(x(), x1, y1, 2));
  ASSERT_NO_FATAL_FAILURE(expect_sent_out({base + "click", base + "click"}));

  // The context menu's first entry on a link is "Open Link".
  run("main", "document.getElementById('link').href = '" + base + "menu';");
  const size_t popups = popups_shown(x());
  ASSERT_TRUE(click(x(), x1, y1, 3));
  ASSERT_TRUE(wait_until(
      x(), [&] { return popups_shown(x()) > popups; }, kStepTimeout))
      << "no context menu";
  ASSERT_TRUE(press_key(x(), "Down", false));
  ASSERT_TRUE(press_key(x(), "Return", false));
  ASSERT_NO_FATAL_FAILURE(
      expect_sent_out({base + "click", base + "click", base + "menu"}));

  // A link of the site's own stays a link of the window.
  const Site::Mark mark = site_->mark();
  run("main", "document.getElementById('link').href = '/?followed';");
  ASSERT_TRUE(click(x(), x1, y1));
  EXPECT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"href", "https://nuve.test/?followed"}}))
      << diagnostics();
  EXPECT_EQ(opened().size(), 3u);
}

TEST_F(SiteStaysTest, ALinkSentOutLeavesThePageItsRequestsAndItsFramesAlone) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  const std::string base = "https://other.test/page?via=";
  // A request of the page's own is under way as the user follows the
  // link: with a click, and with Enter on the focused link.
  auto [lx, ly] = add_link(base + "click");
  const auto follow_with_slow_request = [&](const std::string& how) {
    run("main",
        "window.slow = 'pending';\n"
        "fetch('/slow?ms=1000', {cache: 'no-store'}).then((r) => r.text())\n"
        "    .then(() => { window.slow = 'done'; },\n"
        "          (e) => { window.slow = String(e); });\n"
        "const link = document.getElementById('link');\n"
        "link.href = '" + base + how + "'; link.focus();");
    if (how == "click") {
      ASSERT_TRUE(click(x(), lx, ly)) << "the X server has no XTest";
    } else {
      ASSERT_TRUE(press_key(x(), "Return", false));
    }
  };
  follow_with_slow_request("click");
  ASSERT_NO_FATAL_FAILURE(expect_sent_out({base + "click"}));
  json slow = run("main",
                  "while (window.slow === 'pending') await pause(50);\n"
                  "return window.slow;");
  EXPECT_EQ(slow["value"], "done") << slow.dump();
  follow_with_slow_request("enter");
  ASSERT_NO_FATAL_FAILURE(expect_sent_out({base + "click", base + "enter"}));
  slow = run("main",
             "while (window.slow === 'pending') await pause(50);\n"
             "return window.slow;");
  EXPECT_EQ(slow["value"], "done") << slow.dump();

  // The page's frames go where the user's links lead them: a link in a
  // frame, and a link of the page's own into a named frame.
  auto [fx, fy] = add_to_main(
      "frame",
      "<iframe id=\"frame\" name=\"inner\" style=\"position:fixed;"
      "top:300px;left:500px;width:300px;height:150px;border:0\" srcdoc=\""
      "<a href='" + base + "frame' style='display:block;height:100vh'>"
      "in</a>\"></iframe>",
      "");
  run("main",
      "const frame = document.getElementById('frame');\n"
      "while (!frame.contentDocument.querySelector('a')) await pause(50);");
  Site::Mark mark = site_->mark();
  ASSERT_TRUE(click(x(), fx, fy));
  EXPECT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"href", base + "frame"}}))
      << diagnostics();

  mark = site_->mark();
  run("main",
      "const link = document.getElementById('link');\n"
      "link.href = '" + base + "named'; link.target = 'inner';");
  ASSERT_TRUE(click(x(), lx, ly));
  EXPECT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"href", base + "named"}}))
      << diagnostics();
  EXPECT_EQ(opened(),
            (std::vector<std::string>{base + "click", base + "enter"}));
  json main = run("main", "return [location.href, window.marker === 1]");
  EXPECT_EQ(main["value"], json({kSiteRoot, true})) << main.dump();
}

TEST_F(SiteStaysTest, FormsSentToAnotherSiteOpenInTheDesktopBrowser) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  const std::string action = "https://other.test/page?via=post";
  auto [cx, cy] = add_to_main(
      "send",
      "<form method=\"post\" action=\"" + action +
          "\"><input name=\"q\" value=\"1\"><button id=\"send\" style=\"" +
          kBox + "\">send</button></form>",
      "window.marker = 1;");
  ASSERT_TRUE(click(x(), cx, cy)) << "the X server has no XTest";
  // The desktop's browser gets the address; a POST body cannot go along.
  ASSERT_NO_FATAL_FAILURE(expect_sent_out({action}));
}

TEST_F(SiteStaysTest, AnotherWindowOrADroppedLinkCannotTakeTheSiteAway) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  // The site opens a popup from a click; the popup's page is foreign.
  auto [cx, cy] = add_to_main(
      "open",
      std::string("<button id=\"open\" style=\"") + kBox + "\">open</button>",
      "window.marker = 1;\n"
      "document.getElementById('open').addEventListener('click', () => "
      "window.open('https://evil.test/popup'));");
  ASSERT_TRUE(click(x(), cx, cy)) << "the X server has no XTest";
  ASSERT_TRUE(site_->take_report("popup-loaded", kStepTimeout,
                                 {{"host", "evil.test"}}))
      << diagnostics();
  json navigated =
      run("popup", "opener.location = 'https://evil.test/phish'; return 1;");
  ASSERT_EQ(navigated["ok"], true) << navigated.dump();
  ASSERT_NO_FATAL_FAILURE(expect_sent_out({"https://evil.test/phish"}));

  // A link dragged in from another program and dropped on the page.
  Status dropped = drop_uris(x_->name(), window_, 640, 200,
                             {"https://other.test/page?via=drop"}, kStepTimeout);
  ASSERT_TRUE(dropped.ok()) << dropped.error().message;
  ASSERT_NO_FATAL_FAILURE(expect_sent_out(
      {"https://evil.test/phish", "https://other.test/page?via=drop"}));
}

TEST_F(SiteStaysTest, SignInThroughAnotherSiteEndsAdmittedOnTheSite) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  // The site's script sends the window to its sign-in address, which
  // redirects to the provider; the provider's form (sent by the user)
  // redirects back to the site.
  const std::string back = "https://nuve.test/?signed-in";
  Site::Mark mark = site_->mark();
  run("main", "setTimeout(() => { location.href = '/redirect?to=' + "
              "encodeURIComponent('https://other.test/signin?back=' + "
              "encodeURIComponent('" + back + "')); }, 0);");
  ASSERT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"host", "other.test"}}))
      << "the provider's page did not load\n"
      << diagnostics();
  json send = run("signin",
                  "return document.getElementById('send')"
                  ".getBoundingClientRect().toJSON();");
  auto [sx, sy] = screen_centre(send["value"]);
  mark = site_->mark();
  ASSERT_TRUE(click(x(), sx, sy)) << "the X server has no XTest";
  ASSERT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"href", back}}))
      << "the sign-in did not come back to the site\n"
      << diagnostics();
  json admitted = run("main", "return await window.nuve.invoke('shell.app.name');");
  EXPECT_EQ(admitted["value"], "NUVE") << admitted.dump();
  EXPECT_TRUE(opened().empty());
}

TEST_F(SiteStaysTest, AltLeftReturnsFromAForeignPage) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  // The site's own script may leave the site (sign-in flows do).
  Site::Mark mark = site_->mark();
  run("main", "setTimeout(() => { location.href = "
              "'https://other.test/page?via=script'; }, 0);");
  ASSERT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"host", "other.test"}}))
      << diagnostics();
  // The foreign page has the focus once the user clicks into it (on
  // nothing that reacts).
  const Geometry g = geometry(x(), window_);
  ASSERT_TRUE(click(x(), g.x + 600, g.y + 600)) << "the X server has no XTest";
  ASSERT_TRUE(press_chord(x(), {"Alt_L", "Left"}));
  // The site root comes back, maybe from the back-forward cache (which
  // reports no load): its colour is on screen again.
  auto site_shown = [](const Image& i) {
    return share_near(i, kSiteRootColour, 3) > 0.8;
  };
  auto image = wait_for_pixels(window_, site_shown);
  EXPECT_TRUE(image && site_shown(*image))
      << "Alt+Left did not return to the site; " << keep(image);
  EXPECT_TRUE(opened().empty());
}

TEST_F(SiteStaysTest, TabWalksFromTheToolbarIntoTheInAppPage) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  // A toolbar above the in-app browser, and the site's content below it
  // made inert, as docs/page-api.md's example does.
  json built = run("main",
      "document.body.innerHTML = '<div id=\"toolbar\"><button id=\"first\">"
      "1</button><button id=\"last\">2</button></div><main id=\"content\">"
      "<a id=\"feed\" href=\"/feed\">feed</a></main>';\n"
      "document.getElementById('content').inert = true;\n"
      "return true;");
  ASSERT_EQ(built["ok"], true) << built.dump();
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test"));
  // Whether a page has the keyboard, and which element.
  const std::string focus =
      "return [document.hasFocus(), document.activeElement.id];";

  // The user clicks the toolbar's last button, then presses Tab.
  json last = run("main", "return document.getElementById('last')"
                          ".getBoundingClientRect().toJSON();");
  auto [lx, ly] = screen_centre(last["value"]);
  ASSERT_TRUE(click(x(), lx, ly)) << "the X server has no XTest";
  ASSERT_TRUE(wait_until(x(), [&] {
    return run("main", focus)["value"] == json({true, "last"});
  }, kStepTimeout)) << run("main", focus).dump();

  ASSERT_TRUE(press_key(x(), "Tab", false));
  // The in-app page's first link ("next") takes the focus.
  EXPECT_TRUE(wait_until(x(), [&] {
    return run("inapp", focus)["value"] == json({true, "link"});
  }, kStepTimeout)) << run("inapp", focus).dump() << "\n"
                    << run("main", focus).dump();
  EXPECT_EQ(run("main", focus)["value"][0], false);

  // Shift+Tab from the in-app page's first control returns to the
  // toolbar's last one, and the focus stays there.
  ASSERT_TRUE(press_chord(x(), {"Shift_L", "Tab"}));
  EXPECT_TRUE(wait_until(x(), [&] {
    return run("main", focus)["value"] == json({true, "last"});
  }, kStepTimeout)) << run("main", focus).dump() << "\n"
                    << run("inapp", focus).dump();
  run("main", "await new Promise((w) => setTimeout(w, 500));");
  EXPECT_EQ(run("main", focus)["value"], json({true, "last"}));
  EXPECT_EQ(run("inapp", focus)["value"][0], false);

  // And Tab walks in again, to the first control.
  ASSERT_TRUE(press_key(x(), "Tab", false));
  EXPECT_TRUE(wait_until(x(), [&] {
    return run("inapp", focus)["value"] == json({true, "link"});
  }, kStepTimeout)) << run("inapp", focus).dump() << "\n"
                    << run("main", focus).dump();
}

}  // namespace
}  // namespace nuve::e2e
