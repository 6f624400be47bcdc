// The four in-app browser commands and "nuve-nav", driven through the
// bridge on the fake backend.

#include "commands.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "app_fixture.h"
#include "browser_state.h"
#include "layout.h"

namespace nuve {
namespace {

using shell::PhysicalSize;
using testing::FakeApp;
using Log = std::vector<std::string>;

constexpr char kOpenExample[] = R"({"url":"https://example.org/","top":110})";

Browser::Snapshot state_of(const FakeApp& fake) {
  return fake.app->state<Browser>().read();
}

// The layout's requests in a window of `width` x `height` logical pixels.
Log layout(double width, double height, bool open, double top) {
  // Stream formatting, not std::to_string: 1024.0 prints as 1024, 783.5 stays as it is and 1e308
  // prints as 1e+308, the forms the expected log entries use.
  const auto n = [](double v) {
    std::ostringstream out;
    out << v;
    return out.str();
  };
  Log log = {"inner_size(main)", "scale_factor(main)", "set_position(main,0,0)"};
  if (!open) {
    log.push_back("set_size(main," + n(width) + "," + n(height) + ")");
    return log;
  }
  // The same clamp as in apply_layout, worked out separately: in a height of 800 a top of -10
  // becomes 1 and leaves the browser 799; a top of 5000 becomes 800, and the browser gets 1 rather
  // than 0.
  const double t = std::min(std::max(top, 1.0), height);
  log.push_back("set_size(main," + n(width) + "," + n(t) + ")");
  log.push_back("set_position(browser,0," + n(t) + ")");
  log.push_back("set_size(browser," + n(width) + "," +
                n(std::max(height - t, 1.0)) + ")");
  return log;
}

Log concat(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Whether `done` holds within a few seconds; the UI thread pumps nothing
// meanwhile.
template <class Done>
bool eventually(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The condition is tried before the deadline, so one that already holds returns true without
  // sleeping.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Calls the dispatcher first by hand and then through the bridge. The direct calls can use names
// that test_context does not admit; the bridge shows what a page is told when dispatch_command
// returns false.
TEST(Dispatch, OnlyTheExactNamesAreCommands) {
  FakeApp fake;
  for (const char* name : {"Browser_open", "browser_open ", "BROWSER_CLOSE",
                           "browser_back\n", "browser_zoom", ""}) {
    SCOPED_TRACE(name);
    shell::Call call{name, nlohmann::json::object(),
                     *fake.app->get_webview("main"), {}, {}};
    EXPECT_FALSE(dispatch_command(call));
  }
  fake.settle();
  EXPECT_EQ(fake.take_log(), Log{});
  EXPECT_EQ(state_of(fake).open, false);

  // Through the bridge, an admitted near-miss is answered as not found.
  EXPECT_EQ(fake.call_and_settle("Browser_open", kOpenExample),
            "error: Command Browser_open not found");
  // Two spaces before `not`: the first belongs to the name, the second to the message.
  EXPECT_EQ(fake.call_and_settle("browser_open ", kOpenExample),
            "error: Command browser_open  not found");
}

// The test's thread is the UI thread, and pumps nothing until it settles:
// whatever happens before that happens elsewhere.
TEST(Dispatch, OpenRunsOnAWorkerTheOthersOnTheUiThread) {
  // Splits each call at the point where it needs the UI loop. Until settle() runs the loop, an
  // open can write the mutex-guarded state but gets no further, whereas the other three must
  // finish inside fake.call().
  FakeApp fake;
  auto opening = fake.call("browser_open",
                           R"({"url":"https://example.org/","top":80})");
  // The body writes the state on its worker, then waits for the UI thread
  // to read the window's size: no request has been carried out yet.
  EXPECT_TRUE(eventually([&] { return state_of(fake).open; }))
      << "the open's body did not run while the UI thread was busy";
  EXPECT_EQ(state_of(fake).top, 80);
  EXPECT_EQ(fake.take_log(), Log{}) << "the open ran on the UI thread";
  EXPECT_FALSE(opening->answered);
  fake.settle();
  ASSERT_EQ(opening->value, "null");
  fake.take_log();

  // The three others are done, requests and answer, when the call returns.
  struct Case {
    const char* command;
    Log requests;
  };
  const Case kCases[] = {
      {"browser_back", {"bridge_eval(browser,history.back())"}},
      {"browser_forward", {"bridge_eval(browser,history.forward())"}},
      {"browser_close",
       concat(concat({"hide(browser)"}, layout(1280, 840, false, 80)),
              {"focus(main)"})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    auto answer = fake.call(c.command);
    EXPECT_TRUE(answer->answered) << "answered later, off the UI thread";
    EXPECT_EQ(answer->value, "null");
    EXPECT_EQ(fake.take_log(), c.requests);
    fake.settle();
    fake.take_log();
  }
}

// Covers the rejections browser_open makes before it touches the Browser state. With both
// arguments wrong, as in the second case, the complaint is about `url`, so `url` is checked first;
// an array or a string in place of the object counts as a missing `url`.
TEST(BrowserOpen, BadArgumentsAndUrlsChangeNothing) {
  struct Case {
    const char* args;
    const char* answer;
  };
  const Case kCases[] = {
      {R"({})",
       R"(error: command browser_open: missing argument "url" (a string))"},
      {R"({"url":5,"top":"x"})",
       R"(error: command browser_open: argument "url" must be a string, not an integer)"},
      {R"({"url":null,"top":1})",
       R"(error: command browser_open: argument "url" must be a string, not null)"},
      {R"([1])",
       R"(error: command browser_open: missing argument "url" (a string))"},
      {R"("https://example.org/")",
       R"(error: command browser_open: missing argument "url" (a string))"},
      {R"({"url":"https://example.org/"})",
       R"(error: command browser_open: missing argument "top" (a number))"},
      {R"({"url":"https://example.org/","top":"56"})",
       R"(error: command browser_open: argument "top" must be a number, not a string)"},
      {R"({"url":"index.html","top":56})", "error: relative URL without a base"},
      {R"({"url":"https://","top":56})", "error: empty host"},
      {R"({"url":"https://xn--a.com/","top":56})",
       "error: invalid international domain name"},
      {R"({"url":"https://a.test:65536/","top":56})", "error: invalid port number"},
      {R"({"url":"https://1.2.3.256/","top":56})", "error: invalid IPv4 address"},
      {R"({"url":"https://[::1/","top":56})", "error: invalid IPv6 address"},
      {R"({"url":"https://a<b/","top":56})", "error: invalid domain character"},
      {R"j({"url":"javascript:alert(1)","top":56})j",
       "error: javascript: URLs are not opened in the in-app browser"},
      {R"j({"url":" JavaScript:alert(1)","top":56})j",
       "error: javascript: URLs are not opened in the in-app browser"},
  };
  FakeApp fake;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(fake.call_and_settle("browser_open", c.args), c.answer);
    const Browser::Snapshot state = fake.app->state<Browser>().read();
    EXPECT_FALSE(state.open) << "a rejected open changed the state";
    EXPECT_EQ(state.top, 110.0) << "a rejected open changed the state";
  }
  // Checked once for the whole run: no rejected open read the window's size, let alone created a
  // webview.
  EXPECT_EQ(fake.take_log(), Log{});
}

// The webview is created from the raw top and only then laid out with the clamped one, so
// `created` and the layout that follows can differ.
struct FirstOpenCase {
  const char* why;
  PhysicalSize size;
  double scale;  // 0: the scale factor cannot be read
  double top;
  const char* created;  // position and size the webview is created with
  double width, height;  // the logical client area
};

// The created height is the logical height minus top, at least 1. Worked example: 1280 / 1.25 =
// 1024 and 800 / 1.25 = 640, then 640 - 110 = 530. A top of -10 gives 800 + 10 = 810, and 5000
// gives 840 - 5000, raised to 1. At -1e308 the 840 is lost in rounding, so the height is 1e+308.
const FirstOpenCase kFirstOpens[] = {
    {"worked example", {1280, 800}, 1.25, 110, "0,110,1024,530", 1024, 640},
    {"integer top at the configured size", {1280, 840}, 1.0, 56,
     "0,56,1280,784", 1280, 840},
    {"fractional top", {1280, 840}, 1.0, 56.5, "0,56.5,1280,783.5", 1280, 840},
    {"top beyond the client area", {1280, 840}, 1.0, 5000, "0,5000,1280,1",
     1280, 840},
    {"negative top", {1280, 800}, 1.0, -10, "0,-10,1280,810", 1280, 800},
    {"top 0", {1280, 800}, 1.0, 0, "0,0,1280,800", 1280, 800},
    {"minimised", {0, 0}, 1.0, 0, "0,0,1,1", 1, 1},
    {"scale unreadable: 1.0", {1000, 700}, 0, 100, "0,100,1000,600", 1000, 700},
    {"huge top", {1280, 840}, 1.0, 1e308, "0,1e+308,1280,1", 1280, 840},
    {"huge negative top", {1280, 840}, 1.0, -1e308, "0,-1e+308,1280,1e+308",
     1280, 840},
};

TEST(BrowserOpen, FirstOpenCreatesBelowTheStripThenLaysOut) {
  for (const FirstOpenCase& c : kFirstOpens) {
    SCOPED_TRACE(c.why);
    FakeApp fake;
    fake.backend->set_inner_size("main", c.size);
    if (c.scale == 0) {
      fake.backend->fail_scale_factor("main", "no scale");
    } else {
      fake.backend->set_scale_factor("main", c.scale);
    }
    std::ostringstream top;
    top << c.top;
    EXPECT_EQ(fake.call_and_settle(
                  "browser_open",
                  R"({"url":"HTTPS://Example.ORG:443/a b?q#f","top":)" +
                      top.str() + "}"),
              "null");
    // The parsed form of the address: scheme and host in lower case, the default port 443 dropped,
    // the space written as %20.
    const std::string url = "https://example.org/a%20b?q#f";
    // The size is read twice, once to create the webview and once by the layout. The first open
    // focuses the browser before it lays out; a later one focuses it last, as
    // LaterOpensReuseTheWebview shows.
    EXPECT_EQ(fake.take_log(),
              concat({"inner_size(main)", "scale_factor(main)",
                      "create_webview(browser," + url + "," + c.created + ")",
                      "navigate(browser," + url + ")", "focus(browser)"},
                     layout(c.width, c.height, true, c.top)));
    EXPECT_EQ(state_of(fake).open, true);
    // The state keeps the top as sent, even -10 or 1e308; only the layout's use of it is clamped.
    EXPECT_EQ(state_of(fake).top, c.top);
  }
}

// The in-app browser's context menu steps its history and hands its page
// to the desktop's browser; the site's own webview offers neither.
TEST(BrowserOpen, OnlyTheBrowserHasTheBrowsersContextMenu) {
  FakeApp fake;
  ASSERT_EQ(fake.call_and_settle("browser_open",
                                 R"({"url":"https://example.org/","top":80})"),
            "null");
  EXPECT_TRUE(fake.backend->browser_menu("browser"));
  EXPECT_FALSE(fake.backend->browser_menu("main"));
}

// A foreign page whose process died is shown as our page with "Reload",
// never loaded again by itself; the site's own page reloads.
TEST(BrowserOpen, OnlyTheBrowserShowsACrashInsteadOfReloading) {
  FakeApp fake;
  ASSERT_EQ(fake.call_and_settle("browser_open",
                                 R"({"url":"https://example.org/","top":80})"),
            "null");
  EXPECT_EQ(fake.backend->after_crash("browser"), shell::AfterCrash::kErrorPage);
  EXPECT_EQ(fake.backend->after_crash("main"), shell::AfterCrash::kReload);
}

// The open writes the state before its first request to the window, so an error answer still
// leaves open true and top 56. What the state says and what exists can therefore differ: in the
// first three cases it is open without a webview, which apply_layout allows for by testing each
// view.
TEST(BrowserOpen, FailuresAfterTheStateIsWrittenKeepIt) {
  struct Case {
    const char* why;
    bool main_window;
    const char* failing;  // a request prefix made to fail, or ""
    bool size_fails;
    const char* answer;
    bool browser_left;
  };
  // Creation already carries the address, so a failed navigate after it is ignored and the open
  // still answers null; with an existing webview the same failure is the answer, as
  // LaterOpensReuseTheWebview shows.
  const Case kCases[] = {
      {"no main window", false, "", false, "error: no main window", false},
      {"size unreadable", true, "", true, "error: size unknown", false},
      {"creation fails", true, "create_webview", false, "error: refused",
       false},
      {"second navigation fails: ignored", true, "navigate(browser", false,
       "null", true},
      {"focus fails: ignored", true, "focus(browser", false, "null", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    FakeApp fake(c.main_window);
    if (*c.failing) fake.backend->fail_requests(c.failing, "refused");
    if (c.size_fails) fake.backend->fail_inner_size("main", "size unknown");
    EXPECT_EQ(fake.call_and_settle("browser_open",
                                   R"({"url":"https://example.org/","top":56})"),
              c.answer);
    EXPECT_EQ(state_of(fake).open, true);
    EXPECT_EQ(state_of(fake).top, 56);
    EXPECT_EQ(fake.app->get_webview("browser").has_value(), c.browser_left);
  }
}

TEST(BrowserOpen, FailedFirstOpenIsFollowedByACreatingOne) {
  FakeApp fake;
  fake.backend->fail_inner_size("main", "size unknown");
  EXPECT_EQ(fake.call_and_settle("browser_open", kOpenExample),
            "error: size unknown");
  // The size is readable again. The second open must not take the open state left by the first as
  // a sign that a webview exists.
  fake.backend->set_inner_size("main", {1280, 840});
  EXPECT_EQ(fake.call_and_settle("browser_open", kOpenExample), "null");
  // The log has not been taken since the start, so this counts both opens: the failed one never
  // asked for a webview.
  EXPECT_EQ(fake.creations_of("browser"), 1u);
  EXPECT_TRUE(fake.app->get_webview("browser"));
}

TEST(BrowserOpen, LaterOpensReuseTheWebview) {
  FakeApp fake;
  ASSERT_EQ(fake.call_and_settle("browser_open", kOpenExample), "null");
  ASSERT_EQ(fake.call_and_settle("browser_close"), "null");
  fake.take_log();
  EXPECT_FALSE(fake.backend->visible("browser"));

  EXPECT_EQ(fake.call_and_settle("browser_open",
                                 R"({"url":"https://example.org/2","top":80})"),
            "null");
  // The new address is sent before the webview is shown and laid out, and the size is read once,
  // as nothing is created.
  EXPECT_EQ(fake.take_log(),
            concat(concat({"navigate(browser,https://example.org/2)",
                           "show(browser)"},
                          layout(1280, 840, true, 80)),
                   {"focus(browser)"}));
  EXPECT_TRUE(fake.backend->visible("browser"));
  EXPECT_EQ(fake.creations_of("browser"), 0u);

  // A failed navigation of the existing webview answers with its text and
  // goes no further. From a worker, navigate fails only when the UI loop is
  // gone; run on the UI thread, the fake's failure shows at once.
  fake.backend->run_tasks_inline(true);
  fake.backend->fail_requests("navigate(browser", "webview gone");
  EXPECT_EQ(fake.call_and_settle("browser_open",
                                 R"({"url":"https://example.org/3","top":90})"),
            "error: webview gone");
  // The request is logged although it fails; no show, layout or focus follows it.
  EXPECT_EQ(fake.take_log(), Log{"navigate(browser,https://example.org/3)"});
  EXPECT_EQ(state_of(fake).top, 90);
  EXPECT_EQ(state_of(fake).open, true);
}

// Two first opens race to create the same label. One creation succeeds, and the other open must
// still answer null and send the shared webview to its own address instead of reporting the
// refusal.
TEST(BrowserOpen, OverlappingFirstOpensMakeOneWebviewAndEachGoesToItsUrl) {
  FakeApp fake;
  const std::string urls[] = {"https://example.org/a", "https://example.org/b"};
  auto first = fake.call("browser_open",
                         R"({"url":")" + urls[0] + R"(","top":110})");
  auto second = fake.call("browser_open",
                          R"({"url":")" + urls[1] + R"(","top":110})");
  // Both tasks found no webview and wait for the window's size before
  // either creates one: both will try.
  ASSERT_TRUE(eventually(
      [&] { return fake.backend->posted_by_other_threads() == 2; }));
  fake.settle();
  EXPECT_EQ(first->value, "null");
  EXPECT_EQ(second->value, "null");
  EXPECT_EQ(fake.creations_of("browser"), 1u);
  EXPECT_TRUE(fake.backend->visible("browser"));

  // Whichever lost the race still sends the webview to its own address,
  // after the winner created it.
  const Log log = fake.take_log();
  // Which open wins is up to thread timing, so the test reads the winner from the address in the
  // creation request and derives the other one's address from it.
  const auto created = std::find_if(log.begin(), log.end(), [](const auto& e) {
    return e.starts_with("create_webview(browser,");
  });
  ASSERT_NE(created, log.end());
  const bool first_won = created->starts_with("create_webview(browser," +
                                              urls[0] + ",");
  const std::string refused_url = urls[first_won ? 1 : 0];
  // The search starts at the creation, so a navigate logged before it would not count.
  const bool navigated =
      std::find(created, log.end(), "navigate(browser," + refused_url + ")") !=
      log.end();
  EXPECT_TRUE(navigated) << "the refused open never went to " << refused_url
                         << "\n" << ::testing::PrintToString(log);
}

// Back and forward find no webview and do nothing; close still closes the state, lays out and
// focuses the page. dispatch_command does not look at the arguments of these three, so even `null`
// or a number is answered with null.
TEST(HistoryAndClose, WithoutBrowserAnswerNullWhateverTheArguments) {
  FakeApp fake;
  for (const char* command :
       {"browser_back", "browser_forward", "browser_close"}) {
    for (const char* args :
         {"null", "1", "\"x\"", "[1,2]", "{\"url\":5}", "{}", "true"}) {
      SCOPED_TRACE(std::string(command) + " " + args);
      EXPECT_EQ(fake.call_and_settle(command, args), "null");
    }
  }
  // Only the closes did anything: each laid out and focused the page.
  Log one_close = concat(layout(1280, 840, false, 110), {"focus(main)"});
  Log expected;
  // Seven closes, one for each text in the argument list; a text added there needs this count
  // raised too.
  for (int i = 0; i < 7; ++i) expected = concat(expected, one_close);
  EXPECT_EQ(fake.take_log(), expected);
  EXPECT_EQ(state_of(fake).open, false);
  EXPECT_EQ(state_of(fake).top, 110);
}

TEST(HistoryAndClose, StepTheBrowserShownOrHidden) {
  FakeApp fake;
  ASSERT_EQ(fake.call_and_settle("browser_open", kOpenExample), "null");
  fake.take_log();
  EXPECT_EQ(fake.call_and_settle("browser_back"), "null");
  EXPECT_EQ(fake.call_and_settle("browser_forward", "[]"), "null");
  EXPECT_EQ(fake.take_log(), (Log{"bridge_eval(browser,history.back())",
                                  "bridge_eval(browser,history.forward())"}));

  EXPECT_EQ(fake.call_and_settle("browser_close"), "null");
  EXPECT_EQ(fake.take_log(),
            concat(concat({"hide(browser)"}, layout(1280, 840, false, 110)),
                   {"focus(main)"}));
  EXPECT_EQ(fake.call_and_settle("browser_close"), "null")
      << "a second close is harmless";
  EXPECT_EQ(state_of(fake).open, false);
  EXPECT_EQ(state_of(fake).top, 110) << "close keeps top";
  fake.take_log();

  EXPECT_EQ(fake.call_and_settle("browser_back"), "null");
  EXPECT_EQ(fake.take_log(), Log{"bridge_eval(browser,history.back())"})
      << "the hidden browser still steps back";

  // A failed script request is not the page's business.
  fake.backend->fail_requests("bridge_eval(browser", "refused");
  fake.backend->fail_requests("hide(browser", "refused");
  EXPECT_EQ(fake.call_and_settle("browser_forward"), "null");
  EXPECT_EQ(fake.call_and_settle("browser_close"), "null");
}

// Starts navigations in the fake and compares the events that reach the page in `main`. Listening
// has to come first, as nuve-nav is emitted without being kept, unlike the sticky nuve-page.
TEST(Navigation, EveryMainFrameStartOfTheBrowserIsReported) {
  FakeApp fake;
  fake.listen_for_navigation();
  ASSERT_EQ(fake.call_and_settle("browser_open", kOpenExample), "null");
  fake.take_log();

  // Taking the log empties it, so each call returns the events since the previous one; other
  // requests taken with them are dropped.
  const auto deliveries = [&] {
    Log found;
    for (const std::string& entry : fake.take_log()) {
      if (entry.starts_with("bridge_eval(main,")) found.push_back(entry);
    }
    return found;
  };
  const auto event_for = [](const std::string& href) {
    // The payload is encoded twice: the event list is dumped to JSON, and that text is dumped
    // again to become a quoted string argument of the script. The id 1 is the handler given in
    // listen_for_navigation(), and "site" is the document name sent by FakeApp::call().
    const nlohmann::json event = {
        {"event", "nuve-nav"}, {"ids", {1}}, {"payload", href}};
    return "bridge_eval(main,__nuveDeliver(\"site\"," +
           nlohmann::json("[" + event.dump() + "]").dump() + "))";
  };
  struct Case {
    const char* target;
    const char* reported;  // "" for no event
  };
  const Case kCases[] = {
      {"HTTPS://Example.ORG:443/a b?q=1#frag", "https://example.org/a%20b?q=1#frag"},
      {"https://example.org/a b?q=1#frag", "https://example.org/a%20b?q=1#frag"},
      {"about:blank", "about:blank"},
      {"data:text/html,<p>\"x\"</p>", "data:text/html,<p>\"x\"</p>"},
      {"https://exa mple.org/", ""},  // our parser rejects it: no event
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    EXPECT_TRUE(fake.backend->start_navigation("browser", c.target))
        << "every navigation goes ahead";
    fake.settle();
    const Log expected =
        *c.reported ? Log{event_for(c.reported)} : Log{};
    EXPECT_EQ(deliveries(), expected);
  }
  // The main webview's own navigations are not the in-app browser's.
  EXPECT_TRUE(fake.backend->start_navigation("main", "https://nuve.test/x"));
  fake.settle();
  EXPECT_EQ(deliveries(), Log{});
}

// keep_new_window_in_browser answers kLoadHere for any target, so the kDeny rows are not its
// decision: schemes other than http and https, an address that does not parse and requests from
// `main` are turned down in the shell.
TEST(Navigation, NewWindowRequestsLoadWebAddressesInTheBrowser) {
  FakeApp fake;
  ASSERT_EQ(fake.call_and_settle("browser_open", kOpenExample), "null");
  fake.take_log();
  using shell::NewWindowAction;
  struct Case {
    const char* webview;
    const char* url;
    NewWindowAction action;
  };
  const Case kCases[] = {
      {"browser", "https://example.org/popup", NewWindowAction::kLoadHere},
      {"browser", "http://example.org/", NewWindowAction::kLoadHere},
      {"browser", "file:///etc/passwd", NewWindowAction::kDeny},
      {"browser", "nuve://localhost/", NewWindowAction::kDeny},
      {"browser", "javascript:alert(1)", NewWindowAction::kDeny},
      {"browser", "data:text/html,x", NewWindowAction::kDeny},
      {"browser", "https://exa mple.org/", NewWindowAction::kDeny},
      {"main", "https://example.org/", NewWindowAction::kDeny},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.webview) + " " + c.url);
    EXPECT_EQ(fake.backend->request_new_window(c.webview, {c.url}), c.action);
  }
  fake.settle();
  EXPECT_EQ(fake.take_log(), (Log{"navigate(browser,https://example.org/popup)",
                                  "navigate(browser,http://example.org/)"}));
}

// Opens and closes from page calls (workers) and the UI thread at once; run
// under ThreadSanitizer in CI.
TEST(BrowserOpen, StormsOfOpensAndClosesEndInOneConsistentState) {
  // Opens run on workers while closes run on this thread, so their order is not fixed and the test
  // predicts no final state. It checks what must hold in any order: every call answers null, one
  // webview is created, and a later layout matches the state.
  FakeApp fake;
  constexpr int kCalls = 200;
  std::vector<std::shared_ptr<shell::FakeAnswer>> answers;
  // For i from 0 to 199 this makes 200 opens and 67 closes, with the loop pumped 20 times in
  // between; the pumps let waiting opens go on while new calls arrive.
  for (int i = 0; i < kCalls; ++i) {
    answers.push_back(fake.call(
        "browser_open",
        R"({"url":"https://example.org/)" + std::to_string(i) +
            R"(","top":)" + std::to_string(i) + "}"));
    if (i % 3 == 0) answers.push_back(fake.call("browser_close"));
    if (i % 10 == 0) fake.backend->pump();
  }
  fake.settle();
  for (const auto& answer : answers) EXPECT_EQ(answer->value, "null");
  EXPECT_EQ(fake.creations_of("browser"), 1u);

  // Whatever came last, the next layout shows exactly the state.
  const Browser::Snapshot last = state_of(fake);
  // Clears the storm's requests, so the comparison holds those of this one layout. A last top of 0
  // is expected as 1, since layout() clamps as well.
  fake.take_log();
  apply_layout(*fake.app);
  EXPECT_EQ(fake.take_log(), layout(1280, 840, last.open, last.top));
}

}  // namespace
}  // namespace nuve
