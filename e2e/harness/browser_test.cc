// The in-app browser as the service's pages use it: the site root (channel
// "main") opens, steers and closes it with window.nuve.invoke and follows it
// through "nuve-nav" events; the pages shown in it (channel "inapp") act as
// a user or a foreign site would. What each page sees is checked in its own
// viewport and on screen.

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

// The in-app pages' colours (e2e/site/server.js: kPageColours).
constexpr Rgb kEvilPage{0xc0, 0x30, 0x30};   // https://evil.test/page
constexpr Rgb kOtherPage{0x30, 0x50, 0xc0};  // https://other.test/page
constexpr Rgb kWwwPage{0xd0, 0xa0, 0x20};    // https://www.nuve.test/page
constexpr Rgb kNextPage{0x80, 0x80, 0x80};   // /next on every host

constexpr int kTop = 100;

// A step of the in-app browser and what the site root should hear of it.
struct NavStep {
  const char* why;
  const char* channel;  // where the step is taken
  std::string script;
  std::vector<std::string> navs;  // the nuve-nav payloads, in order
  const char* lands_on;           // the page then shown, null for none
};

class BrowserTest : public E2eTest {
 protected:
  // Starts the program and waits until the site root takes commands (its
  // "nuve-nav" listener is registered by then).
  void start_program() {
    ASSERT_NO_FATAL_FAILURE(start_program_on_site());
    auto ready = run("main", "return location.href");
    ASSERT_EQ(ready["value"], "https://nuve.test/") << ready.dump();
  }


  // Calls `name` from the site root and expects it to resolve null.
  void call(std::string_view name, const json& args = json::object()) {
    json result = run("main", invoke_script(name, args));
    EXPECT_EQ(result["ok"], true) << name << ": " << result.dump();
    EXPECT_TRUE(result.contains("value") && result["value"].is_null())
        << name << " resolved with something else: " << result.dump();
  }
  void open(std::string_view url, double top) {
    call("browser_open", {{"url", url}, {"top", top}});
  }

  static std::string invoke_script(std::string_view name, const json& args) {
    return "return await window.nuve.invoke(" + json(name).dump() + ", " +
           args.dump() + ");";
  }

  // The viewport of the page on `channel` once it is `width` x `height`, or
  // as it is when the page gave up waiting for that: [width, height].
  json viewport_of(std::string_view channel, int width, int height) {
    std::string script =
        "const want = [" + std::to_string(width) + ", " +
        std::to_string(height) +
        "];\n"
        "const until = Date.now() + 10000;\n"
        "while ((innerWidth !== want[0] || innerHeight !== want[1]) &&\n"
        "       Date.now() < until) {\n"
        "  await new Promise((wake) => {\n"
        "    addEventListener('resize', wake, {once: true});\n"
        "    setTimeout(wake, until - Date.now());\n"
        "  });\n"
        "}\n"
        "return [innerWidth, innerHeight];";
    return run(channel, script)["value"];
  }

  // Waits for the in-app browser's page at `href` (a load, or a return
  // from the back-forward cache) since `since`.
  void expect_lands_on(std::string_view href, Site::Mark since) {
    EXPECT_TRUE(
        site_->find_report("loaded", since, kStepTimeout, {{"href", href}}))
        << "no page at " << href << " loaded\n"
        << diagnostics();
  }

  // How many "nuve-nav" events the site root has heard so far.
  size_t navs_heard() {
    json heard = run("main", "return navEvents.length");
    EXPECT_TRUE(heard["value"].is_number_unsigned()) << heard.dump();
    return heard.value("value", size_t{0});
  }
  // A first open asks for its address twice, as the new webview's start and
  // once more: the engine may announce both starts.
  enum class Repeats { kNone, kFirstOpen };
  // Expects the site root to have heard exactly `expected`, in order, after
  // its first `heard` events (waiting for as many to come). Call it once
  // the step's page has landed: the engine announces a load's starts
  // before it commits, so nothing of the step can come later.
  void expect_navs(const std::vector<std::string>& expected, size_t heard,
                   Repeats repeats = Repeats::kNone) {
    const std::string script =
        "const want = " + std::to_string(heard + expected.size()) +
        ";\n"
        "const until = Date.now() + 10000;\n"
        "while (navEvents.length < want && Date.now() < until)\n"
        "  await new Promise((wake) => setTimeout(wake, 20));\n"
        "return navEvents.slice(" +
        std::to_string(heard) + ");";
    json result = run("main", script);
    std::vector<std::string> got;
    for (const json& url : result["value"]) {
      got.push_back(url.is_string() ? url.get<std::string>() : url.dump());
    }
    if (repeats == Repeats::kFirstOpen && !expected.empty() &&
        got.size() == expected.size() + 1 && got[0] == expected[0] &&
        got[1] == expected[0]) {
      got.erase(got.begin());
    }
    EXPECT_EQ(got, expected) << result.dump() << "\n" << diagnostics();
  }

  // Opens the in-app browser for the first time, at `url` (as it is
  // normalised), and waits for its page and for the site root to hear it.
  void first_open(const std::string& url) {
    const Site::Mark mark = site_->mark();
    open(url, kTop);
    expect_lands_on(url, mark);
    expect_navs({url}, 0, Repeats::kFirstOpen);
  }

  // Takes each step and expects exactly its events.
  void take_steps(const std::vector<NavStep>& steps) {
    for (const auto& step : steps) {
      SCOPED_TRACE(step.why);
      const size_t heard = navs_heard();
      const Site::Mark mark = site_->mark();
      json result = run(step.channel, step.script);
      EXPECT_EQ(result["ok"], true) << result.dump();
      if (std::string_view(step.channel) == "main") {
        EXPECT_TRUE(result.contains("value") && result["value"].is_null())
            << result.dump();
      }
      if (step.lands_on) expect_lands_on(step.lands_on, mark);
      expect_navs(step.navs, heard);
    }
  }

  // Waits until the window shows the site root above `top` and `below`
  // under it, across the whole width.
  void expect_split_screen(int top, Rgb below) {
    auto split = [&](const Image& i) {
      int right = i.width - 1;
      return share_near(i, kSiteRootColour, 4, 0, 0, -1, top) > 0.9 &&
             share_near(i, below, 4, 0, top) > 0.85 &&
             near(i.at(right, top - 1), kSiteRootColour, 4) &&
             near(i.at(right, top), below, 4) &&
             near(i.at(right, i.height - 1), below, 4);
    };
    auto image = wait_for_pixels(window_, split);
    EXPECT_TRUE(image && split(*image))
        << "expected the site root above y=" << top << " and the in-app page"
        << " below; " << keep(image);
  }
  void expect_site_root_only() {
    auto whole = [](const Image& i) {
      return share_near(i, kSiteRootColour, 4) > 0.95 &&
             near(i.at(i.width - 1, i.height - 1), kSiteRootColour, 4);
    };
    auto image = wait_for_pixels(window_, whole);
    EXPECT_TRUE(image && whole(*image))
        << "the site root does not fill the window; " << keep(image);
  }

  // The on-screen centre of the element `id` of the in-app page, which
  // starts `top` pixels down the window.
  std::pair<int, int> centre_of(std::string_view id, int top) {
    return screen_centre(
        run("inapp", "return document.getElementById(" + json(id).dump() +
                         ").getBoundingClientRect().toJSON();")["value"],
        top);
  }

};

TEST_F(BrowserTest, OpenShowsPageBelowStripAndAnnouncesNormalisedTarget) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  Site::Mark mark = site_->mark();
  open("HTTPS://EVIL.test:443/page?q=a b#frag", kTop);

  const std::string target = "https://evil.test/page?q=a%20b#frag";
  auto loaded =
      site_->find_report("loaded", mark, kStepTimeout, {{"host", "evil.test"}});
  ASSERT_TRUE(loaded) << diagnostics();
  expect_navs({target}, 0, Repeats::kFirstOpen);
  auto nav = site_->find_report("nav", mark, kStepTimeout, {{"url", target}});
  ASSERT_TRUE(nav);
  EXPECT_EQ((*nav)["host"], "nuve.test") << "announced to the wrong page";

  EXPECT_EQ((*loaded)["href"], target);
  EXPECT_EQ((*loaded)["hasNuve"], true);
  EXPECT_EQ(viewport_of("inapp", 1280, 840 - kTop), json({1280, 840 - kTop}));
  EXPECT_EQ(viewport_of("main", 1280, kTop), json({1280, kTop}));
  EXPECT_EQ(run("inapp", "return document.hasFocus()")["value"], true)
      << "the in-app browser did not get the keyboard focus";
  expect_split_screen(kTop, kEvilPage);

  close_and_expect_clean_exit(window_);
}

TEST_F(BrowserTest, AnnouncesLinksFormsRedirectsAndHistoryEvenWhileHidden) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  first_open("https://evil.test/page");

  const std::string back = invoke_script("browser_back", json::object());
  const std::string forward = invoke_script("browser_forward", json::object());
  const std::string close = invoke_script("browser_close", json::object());
  const std::string form_target = "https://evil.test/next?q=x+y";
  const std::string redirect =
      "https://evil.test/redirect?to=https%3A%2F%2Fother.test%2Fpage";
  const std::string other = "https://other.test/page";
  take_steps({
      {"a followed link",
       "inapp",
       "document.getElementById('link').click();",
       {"https://evil.test/next"},
       "https://evil.test/next"},
      {"a GET form",
       "inapp",
       "document.getElementById('form').submit();",
       {form_target},
       form_target.c_str()},
      {"a server redirect",
       "inapp",
       "location.href = '/redirect?to=' + "
       "encodeURIComponent('https://other.test/page');",
       {redirect, other},
       other.c_str()},
      {"back", "main", back, {form_target}, form_target.c_str()},
      {"forward", "main", forward, {other}, other.c_str()},
      {"close", "main", close, {}, nullptr},
      {"back while hidden", "main", back, {form_target}, form_target.c_str()},
      {"forward while hidden", "main", forward, {other}, other.c_str()},
  });
  expect_site_root_only();

  close_and_expect_clean_exit(window_);
}

// Every redirect the engine follows is a further start, announced once,
// also when it leads back to the address just announced.
TEST_F(BrowserTest, AnnouncesEveryRedirectHopOnce) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  first_open("https://evil.test/page");

  // `/redirect?to=` answers 302 to its `to`; an address with `bounce`
  // answers 302 to itself the first time it is asked for.
  const std::string to_other_next =
      "https://other.test/redirect?to=https%3A%2F%2Fwww.nuve.test%2Fnext";
  const std::string chain =
      "https://evil.test/redirect?to=https%3A%2F%2Fother.test%2Fredirect%3Fto%"
      "3Dhttps%253A%252F%252Fwww.nuve.test%252Fnext";
  const std::string bounce_page = "https://evil.test/page?bounce=page";
  const std::string bounce_open = "https://other.test/page?bounce=open";
  const std::string bounce_link = "https://other.test/next?bounce=link";
  const std::string open_redirect =
      "https://www.nuve.test/redirect?to=%2Fpage";
  take_steps({
      {"the page's navigation, redirected twice",
       "inapp",
       "location.href = '/redirect?to=' + encodeURIComponent("
       "'https://other.test/redirect?to=' + "
       "encodeURIComponent('https://www.nuve.test/next'));",
       {chain, to_other_next, "https://www.nuve.test/next"},
       "https://www.nuve.test/next"},
      {"the page's navigation, sent back to its own address",
       "inapp",
       "location.href = " + json(bounce_page).dump() + ";",
       {bounce_page, bounce_page},
       bounce_page.c_str()},
      {"a re-point, sent back to its own address",
       "main",
       invoke_script("browser_open", {{"url", bounce_open}, {"top", kTop}}),
       {bounce_open, bounce_open},
       bounce_open.c_str()},
      {"a followed link, sent back to its own address",
       "inapp",
       "const link = document.getElementById('link');\n"
       "link.href = " + json(bounce_link).dump() + ";\n"
       "link.click();",
       {bounce_link, bounce_link},
       bounce_link.c_str()},
      {"a re-point, redirected",
       "main",
       invoke_script("browser_open", {{"url", open_redirect}, {"top", kTop}}),
       {open_redirect, "https://www.nuve.test/page"},
       "https://www.nuve.test/page"},
  });

  close_and_expect_clean_exit(window_);
}

// Only the in-app browser's main frame is announced, and only to the
// listeners of label `main` and of every label.
TEST_F(BrowserTest, FramesAreNotAnnouncedAndOtherLabelsHearNothing) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  json listening = run("main", R"(
    window.heardBy = {all: [], other: [], browser: []};
    const keep = (list) => (e) => list.push(e.payload);
    await window.nuve.event.listen('nuve-nav', keep(heardBy.all));
    await window.nuve.event.listen('nuve-nav', keep(heardBy.other),
                                   {target: 'other'});
    await window.nuve.event.listen('nuve-nav', keep(heardBy.browser),
                                   {target: 'browser'});
    return true;)");
  ASSERT_EQ(listening["value"], true) << listening.dump();
  first_open("https://evil.test/page");

  // A frame of the in-app page loads, is sent on by the page's script, and
  // follows a redirect to another site.
  const size_t heard = navs_heard();
  json framed = run("inapp", R"(
    const frame = document.createElement('iframe');
    const loaded = () => new Promise(
        (done) => frame.addEventListener('load', done, {once: true}));
    let next = loaded();
    frame.src = '/framed-1';
    document.body.append(frame);
    await next;
    next = loaded();
    frame.contentWindow.location.href = '/framed-2';
    await next;
    next = loaded();
    frame.src = '/redirect?to=' +
        encodeURIComponent('https://other.test/framed-3');
    await next;
    return frame.src;)");
  ASSERT_EQ(framed["ok"], true) << framed.dump();
  // The next start of the main frame is the first event since.
  const Site::Mark mark = site_->mark();
  EXPECT_EQ(run("inapp", "document.getElementById('link').click();")["ok"],
            true);
  expect_lands_on("https://evil.test/next", mark);
  expect_navs({"https://evil.test/next"}, heard);

  json heard_by =
      run("main", "return {main: navEvents, ...heardBy};")["value"];
  EXPECT_EQ(heard_by["all"], heard_by["main"]) << heard_by.dump();
  EXPECT_EQ(heard_by["other"], json::array()) << heard_by.dump();
  EXPECT_EQ(heard_by["browser"], json::array()) << heard_by.dump();

  close_and_expect_clean_exit(window_);
}

TEST_F(BrowserTest, CloseGivesWindowBackAndReopenKeepsHistory) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  Site::Mark mark = site_->mark();
  open("https://evil.test/page", kTop);
  expect_lands_on("https://evil.test/page", mark);
  expect_split_screen(kTop, kEvilPage);

  call("browser_close");
  EXPECT_EQ(viewport_of("main", 1280, 840), json({1280, 840}));
  expect_site_root_only();

  mark = site_->mark();
  size_t heard = navs_heard();
  open("https://other.test/page", kTop);
  expect_lands_on("https://other.test/page", mark);
  expect_navs({"https://other.test/page"}, heard);
  EXPECT_EQ(viewport_of("main", 1280, kTop), json({1280, kTop}));
  expect_split_screen(kTop, kOtherPage);

  // The same webview, history and all: back is the page before the close.
  mark = site_->mark();
  heard = navs_heard();
  call("browser_back");
  expect_lands_on("https://evil.test/page", mark);
  expect_navs({"https://evil.test/page"}, heard);
  expect_split_screen(kTop, kEvilPage);

  close_and_expect_clean_exit(window_);
}

TEST_F(BrowserTest, ForeignPageIsRefusedEveryCommandServicePageIsNot) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  Site::Mark mark = site_->mark();
  open("https://evil.test/page", kTop);
  expect_lands_on("https://evil.test/page", mark);

  // Every command, each with arguments it would accept from the site root.
  mark = site_->mark();
  const size_t heard = navs_heard();
  json refused = run("inapp", R"(
    const out = {};
    for (const name of ['browser_open', 'browser_back', 'browser_forward',
                        'browser_close']) {
      const args = name === 'browser_open'
          ? {url: 'https://other.test/page', top: 10} : {};
      try {
        await window.nuve.invoke(name, args);
        out[name] = 'resolved';
      } catch (e) {
        out[name] = typeof e === 'string' ? e : 'not a string: ' + e;
      }
    }
    return out;)");
  ASSERT_EQ(refused["ok"], true) << refused.dump();
  EXPECT_EQ(refused["href"], "https://evil.test/page");
  for (const char* name :
       {"browser_open", "browser_back", "browser_forward", "browser_close"}) {
    EXPECT_EQ(refused["value"][name],
              std::string("Command ") + name + " not allowed by ACL");
  }

  // The service's www pages may steer the in-app browser from inside it.
  // Opening one is also the first navigation since the refusals: none of
  // them went anywhere.
  open("https://www.nuve.test/page", kTop);
  expect_lands_on("https://www.nuve.test/page", mark);
  expect_navs({"https://www.nuve.test/page"}, heard);
  expect_split_screen(kTop, kWwwPage);
  json closed = run("inapp", invoke_script("browser_close", json::object()));
  EXPECT_EQ(closed["ok"], true) << closed.dump();
  EXPECT_TRUE(closed.contains("value") && closed["value"].is_null())
      << closed.dump();
  EXPECT_EQ(closed["href"], "https://www.nuve.test/page");
  EXPECT_EQ(viewport_of("main", 1280, 840), json({1280, 840}));
  expect_site_root_only();

  close_and_expect_clean_exit(window_);
}

// Real clicks (XTest): the engine treats them as the user's, as it would
// not treat a script's el.click().
TEST_F(BrowserTest, NewWindowLinksLoadInPlaceAndWindowOpenGivesNull) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  Site::Mark mark = site_->mark();
  open("https://evil.test/page", kTop);
  expect_lands_on("https://evil.test/page", mark);
  expect_split_screen(kTop, kEvilPage);

  auto [link_x, link_y] = centre_of("blank", kTop);
  mark = site_->mark();
  size_t heard = navs_heard();
  ASSERT_TRUE(click(x(), link_x, link_y)) << "the X server has no XTest";
  const std::string target = "https://other.test/page?via=blank";
  expect_lands_on(target, mark);
  expect_navs({target}, heard);
  EXPECT_EQ(viewport_of("inapp", 1280, 840 - kTop), json({1280, 840 - kTop}))
      << "the link's page is not in the in-app browser";
  expect_split_screen(kTop, kOtherPage);

  auto [button_x, button_y] = centre_of("opener", kTop);
  mark = site_->mark();
  heard = navs_heard();
  ASSERT_TRUE(click(x(), button_x, button_y));
  auto opened = site_->find_report("opened", mark, kStepTimeout);
  ASSERT_TRUE(opened) << "the click did not reach the button\n"
                      << diagnostics();
  EXPECT_EQ((*opened)["isNull"], true) << opened->dump();
  // Its address loads in the in-app browser, as the link's did.
  expect_lands_on("https://other.test/next?via=open", mark);
  expect_navs({"https://other.test/next?via=open"}, heard);

  close_and_expect_clean_exit(window_);
}

TEST_F(BrowserTest, LayoutFollowsWindowSizeAndClampsTop) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  Site::Mark mark = site_->mark();
  open("https://evil.test/page", kTop);
  expect_lands_on("https://evil.test/page", mark);

  // At its centred place, a window this big would run off the screen.
  move(x(), window_, 0, 0);
  resize(x(), window_, 1600, 1000);
  EXPECT_EQ(viewport_of("main", 1600, kTop), json({1600, kTop}));
  EXPECT_EQ(viewport_of("inapp", 1600, 1000 - kTop), json({1600, 1000 - kTop}));
  expect_split_screen(kTop, kEvilPage);

  struct TopCase {
    double top;
    int strip;  // the site root's height
    const char* why;
  };
  constexpr TopCase kTops[] = {
      {-50, 1, "below the least: one pixel for the site root"},
      {250, 250, "within the window"},
      {5000, 1000, "beyond the window: the site root keeps it all"},
  };
  for (const auto& c : kTops) {
    SCOPED_TRACE(c.why);
    mark = site_->mark();
    open("https://evil.test/next", c.top);
    EXPECT_EQ(viewport_of("main", 1600, c.strip), json({1600, c.strip}));
    if (c.strip < 1000) {
      expect_lands_on("https://evil.test/next", mark);
      EXPECT_EQ(viewport_of("inapp", 1600, 1000 - c.strip),
                json({1600, 1000 - c.strip}));
      expect_split_screen(c.strip, kNextPage);
    }
  }

  close_and_expect_clean_exit(window_);
}

struct ArgumentCase {
  json args;
  std::vector<std::string> says;  // parts of the rejection text
  const char* why;
};

TEST_F(BrowserTest, BadArgumentsAreRejectedAndChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  Site::Mark mark = site_->mark();
  open("https://evil.test/page", kTop);
  expect_lands_on("https://evil.test/page", mark);

  const ArgumentCase cases[] = {
      {{{"top", 300}}, {"browser_open", "url"}, "url missing"},
      {{{"url", 5}, {"top", 300}}, {"browser_open", "url"}, "url a number"},
      {{{"url", "https://other.test/page"}, {"top", "300"}},
       {"browser_open", "top"},
       "top a string"},
      {{{"url", "https://other.test/page"}},
       {"browser_open", "top"},
       "top missing"},
      {{{"url", "/page"}, {"top", 300}},
       {"relative URL without a base"},
       "a relative url"},
      // Would run in the page the in-app browser shows, if it were loaded.
      {{{"url", "javascript:void report('javascript-ran')"}, {"top", 300}},
       {},
       "a javascript: url"},
  };
  mark = site_->mark();
  const size_t heard = navs_heard();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    json result = run("main", invoke_script("browser_open", c.args));
    ASSERT_EQ(result["ok"], false) << result.dump();
    EXPECT_EQ(result["errorType"], "string") << result.dump();
    std::string error = result.value("error", "");
    EXPECT_FALSE(error.empty());
    for (const auto& part : c.says) {
      EXPECT_NE(error.find(part), std::string::npos)
          << "\"" << error << "\" does not say " << part;
    }
  }
  // Still running, and none of them ran anything or went anywhere: a good
  // open after them is the only navigation, and the javascript: URL did
  // not run in the page shown before it.
  EXPECT_TRUE(program_->running());
  open("https://other.test/page", kTop);
  expect_lands_on("https://other.test/page", mark);
  expect_navs({"https://other.test/page"}, heard);
  EXPECT_EQ(site_->reports("javascript-ran", mark).size(), 0u);
  expect_split_screen(kTop, kOtherPage);

  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
