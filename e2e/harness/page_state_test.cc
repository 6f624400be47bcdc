// "nuve-page" on the real engine: what the in-app browser shows, as the
// site root (channel "main") hears it and reports it ("page", the payload's
// members), while the in-app page (channel "inapp") loads slowly, stops its
// own navigations, changes its address without loading, and floods its
// title; and what a main page that (re)loads while the in-app browser is
// open learns as it starts to listen.

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

constexpr char kPage[] = "https://evil.test/page";
constexpr Rgb kEvilPage{0xc0, 0x30, 0x30};  // its colour (site/server.js)
constexpr int kTop = 100;                   // open_in_app's strip

class PageStateTest : public E2eTest {
 protected:
  // The program on the test site, the in-app browser open at kPage and its
  // settled state heard.
  void open_page() {
    ASSERT_NO_FATAL_FAILURE(start_program_on_site());
    const Site::Mark mark = site_->mark();
    ASSERT_NO_FATAL_FAILURE(open_in_app(kPage, "evil.test"));
    expect_state({{"url", kPage},
                  {"title", "evil.test/page"},
                  {"loading", false},
                  {"canGoBack", false},
                  {"canGoForward", false},
                  {"secure", true}},
                 mark);
  }

  // The first "page" report since `since` whose members match `where`.
  json expect_state(const json& where, Site::Mark since) {
    auto found = site_->find_report("page", since, kStepTimeout, where);
    EXPECT_TRUE(found) << "no nuve-page with " << where.dump() << "\n"
                       << diagnostics();
    return found.value_or(json());
  }

  // The "page" reports since `since` in the order the page heard them.
  std::vector<json> states_since(Site::Mark since) const {
    std::vector<json> states = site_->reports("page", since);
    std::stable_sort(states.begin(), states.end(),
                     [](const json& a, const json& b) {
                       return a.value("seq", 0) < b.value("seq", 0);
                     });
    return states;
  }

  // The index among `reports` of the first one matching `where`, or -1.
  static int index_of(const std::vector<json>& reports, const json& where) {
    for (size_t i = 0; i < reports.size(); ++i) {
      bool match = true;
      for (const auto& [key, value] : where.items()) {
        match = match && reports[i].value(key, json()) == value;
      }
      if (match) return static_cast<int>(i);
    }
    return -1;
  }

  // Runs `script` in the in-app page, expecting it to succeed.
  void in_app(const std::string& script) {
    const json result = run("inapp", script);
    EXPECT_EQ(result["ok"], true) << script << ": " << result.dump();
  }

  // Every "page" report since `since` names `url`: no address of a load
  // that never committed reached the toolbar.
  void expect_only_address(Site::Mark since, const std::string& url) {
    for (const json& state : states_since(since)) {
      EXPECT_EQ(state.value("url", ""), url) << state.dump();
    }
  }
};

TEST_F(PageStateTest, StoppedNavigationsLeaveTheCommittedAddress) {
  ASSERT_NO_FATAL_FAILURE(open_page());
  // The in-app page is still the one shown: its colour fills the window
  // below the strip.
  const auto page_shown = [&] {
    const auto shown = [](const Image& i) {
      return share_near(i, kEvilPage, 3, 0, kTop + 10) > 0.5;
    };
    auto image = wait_for_pixels(window_, shown);
    EXPECT_TRUE(image && shown(*image)) << keep(image);
  };

  // The server answers 204 to an address the main page opens: the load
  // ends without a document.
  Site::Mark mark = site_->mark();
  const json opened = run(
      "main",
      "return await window.nuve.invoke('browser_open',"
      " {url: 'https://evil.test/nocontent', top: " + std::to_string(kTop) +
          "});");
  EXPECT_EQ(opened["ok"], true) << opened.dump();
  EXPECT_TRUE(site_->find_report("nav", mark, kStepTimeout,
                                 {{"url", "https://evil.test/nocontent"}}))
      << "the navigation did not start\n" << diagnostics();
  expect_state({{"url", kPage}, {"loading", false}}, mark);
  (void)run("main", "await pause(1000); return true;");
  expect_only_address(mark, kPage);
  page_shown();

  // The page stops the next page while it is on its way. (The engine cuts
  // the page's own requests too, so it takes no more commands: last.)
  mark = site_->mark();
  in_app("location.href = '/slow?ms=4000';"
         "setTimeout(() => window.stop(), 500); return true;");
  EXPECT_TRUE(site_->find_report("nav", mark, kStepTimeout,
                                 {{"url", "https://evil.test/slow?ms=4000"}}))
      << "the navigation did not start\n" << diagnostics();
  expect_state({{"url", kPage}, {"loading", true}}, mark);
  expect_state({{"url", kPage}, {"loading", false}}, mark);
  (void)run("main", "await pause(1000); return true;");
  expect_only_address(mark, kPage);
  page_shown();
}

TEST_F(PageStateTest, TitleAndLoadingFollowASlowPage) {
  ASSERT_NO_FATAL_FAILURE(open_page());
  const std::string slow = "https://evil.test/slow?ms=1500";
  const Site::Mark mark = site_->mark();
  in_app("location.href = '/slow?ms=1500'; return true;");
  expect_state({{"url", slow}, {"title", "slow page"}, {"loading", false}},
               mark);
  // Loading before the commit, still at the old address with its title;
  // then the new document's address and title while the rest comes; then
  // done.
  const std::vector<json> states = states_since(mark);
  const int before = index_of(
      states, {{"url", kPage}, {"title", "evil.test/page"}, {"loading", true}});
  const int committed =
      index_of(states, {{"url", slow},
                        {"title", "slow page"},
                        {"loading", true},
                        {"canGoBack", true},
                        {"secure", true}});
  const int done = index_of(states, {{"url", slow}, {"loading", false}});
  EXPECT_NE(before, -1);
  EXPECT_LT(before, committed);
  EXPECT_LT(committed, done);
  json all = states;
  EXPECT_EQ(states.back().value("title", ""), "slow page") << all.dump();
  EXPECT_EQ(states.back().value("loading", true), false) << all.dump();
}

TEST_F(PageStateTest, SameDocumentNavigationsMoveTheAddressAndHistory) {
  ASSERT_NO_FATAL_FAILURE(open_page());
  Site::Mark mark = site_->mark();
  in_app("history.pushState({}, '', '/page?pushed=1'); return true;");
  expect_state({{"url", "https://evil.test/page?pushed=1"},
                {"canGoBack", true},
                {"canGoForward", false},
                {"loading", false}},
               mark);

  mark = site_->mark();
  in_app("location.hash = 'part'; return true;");
  expect_state({{"url", "https://evil.test/page?pushed=1#part"},
                {"canGoBack", true}},
               mark);

  // Back twice through the same document: the address follows, and
  // forward becomes possible.
  mark = site_->mark();
  const json back = run("main",
                        "await window.nuve.invoke('browser_back');"
                        "await pause(500);"
                        "await window.nuve.invoke('browser_back');"
                        "return true;");
  EXPECT_EQ(back["ok"], true) << back.dump();
  expect_state({{"url", kPage}, {"canGoBack", false}, {"canGoForward", true}},
               mark);
}

TEST_F(PageStateTest, ATitleFloodIsThinnedAndEndsWithTheLastTitle) {
  ASSERT_NO_FATAL_FAILURE(open_page());
  const Site::Mark mark = site_->mark();
  // A thousand titles in about a second.
  const json flood = run("inapp",
                         "const start = Date.now();"
                         "for (let i = 1; i <= 1000; i++) {"
                         "  document.title = 't' + i;"
                         "  if (i % 10 === 0) await pause(10);"
                         "}"
                         "return Date.now() - start;");
  ASSERT_EQ(flood["ok"], true) << flood.dump();
  expect_state({{"title", "t1000"}}, mark);
  std::vector<int> titles;
  for (const json& state : states_since(mark)) {
    const std::string title = state.value("title", "");
    if (title.starts_with("t")) titles.push_back(std::stoi(title.substr(1)));
  }
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), 1000) << "the last title must arrive last";
  for (size_t i = 1; i < titles.size(); ++i) {
    EXPECT_LT(titles[i - 1], titles[i]) << "out of order at " << i;
  }
  // At most one per 16 ms of the flood, and a few for slack.
  const int most = flood["value"].get<int>() / 16 + 5;
  EXPECT_LE(static_cast<int>(titles.size()), most)
      << titles.size() << " events for a flood of "
      << flood["value"].get<int>() << " ms";
}

TEST_F(PageStateTest, AMainPageThatLoadsWhileOpenLearnsTheState) {
  ASSERT_NO_FATAL_FAILURE(open_page());
  const auto reload_main = [&] {
    const Site::Mark mark = site_->mark();
    const json reloading =
        run("main", "setTimeout(() => location.reload(), 0); return true;");
    EXPECT_EQ(reloading["ok"], true) << reloading.dump();
    EXPECT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                   {{"href", "https://nuve.test/"}}))
        << diagnostics();
    // Its listeners are registered once it takes commands.
    EXPECT_EQ(run("main", "return 1;")["value"], 1);
    return mark;
  };

  Site::Mark mark = reload_main();
  expect_state({{"url", kPage},
                {"title", "evil.test/page"},
                {"loading", false},
                {"secure", true}},
               mark);
  // The old page may still hear a last change before it goes; the new one
  // (the latest document) hears the state once, and then only changes.
  std::vector<json> fresh;
  double newest = 0;
  for (const json& state : states_since(mark)) {
    newest = std::max(newest, state.value("doc", 0.0));
  }
  for (const json& state : states_since(mark)) {
    if (state.value("doc", 0.0) == newest) fresh.push_back(state);
  }
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(fresh.front().value("seq", 0), 1);
  const auto payload = [](json state) {
    for (const char* key : {"seq", "doc", "time", "event"}) state.erase(key);
    return state;
  };
  for (size_t i = 1; i < fresh.size(); ++i) {
    EXPECT_NE(payload(fresh[i - 1]), payload(fresh[i]))
        << "the state is told once to the new page";
  }

  const json closed =
      run("main", "return await window.nuve.invoke('browser_close');");
  EXPECT_EQ(closed["ok"], true) << closed.dump();
  mark = reload_main();
  EXPECT_FALSE(site_->find_report("page", mark, milliseconds(1500)))
      << "a page loaded while the in-app browser is closed heard of it";
}

}  // namespace
}  // namespace nuve::e2e
