// New windows that pages ask for: what the shell makes of a link, a
// window.open and their addresses, how big a popup gets, and the popups'
// lives beside the windows that opened them.

#include "shell/port/new_window.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shell/app.h"
#include "shell/test/fake_backend.h"
#include "site_origin.h"

namespace nuve::shell {
namespace {

using Action = NewWindowAction;
using Log = std::vector<std::string>;

// A link the user clicked: the first flag says the request comes from a link, the second that
// there was a user gesture.
NewWindowRequest link(std::string url) { return {std::move(url), true, true}; }
// The same for window.open called during a user gesture.
NewWindowRequest script(std::string url) {
  return {std::move(url), false, true};
}

TEST(NewWindowAction, LinksGoToTheDesktopBrowserScriptsGetPopups) {
  struct Case {
    NewWindowRequest request;
    Action action;
    const char* why;
  };
  // The same address can get a different answer by its source: about:blank is a popup for a script
  // but nothing for a link. For scripts only the exact blank address passes, so "about:blank?x" is
  // refused.
  const Case kCases[] = {
      {link("https://example.org/a"), Action::kOpenExternal, "web link"},
      {link("http://example.org/"), Action::kOpenExternal, "plain http"},
      {link("HTTPS://Example.ORG/"), Action::kOpenExternal,
       "scheme in capitals"},
      {{"https://example.org/", true, false}, Action::kDeny,
       "a link no user clicked"},
      {link("file:///etc/passwd"), Action::kDeny, "local file"},
      {link("javascript:alert(1)"), Action::kDeny, "script URL"},
      {link("data:text/html,x"), Action::kDeny, "data URL"},
      {link("nuve://localhost/"), Action::kDeny, "the local origin"},
      {link("mailto:a@example.org"), Action::kDeny, "another scheme"},
      {link("myapp://open"), Action::kDeny, "a custom scheme"},
      {link("about:blank"), Action::kDeny, "a blank link opens nothing"},
      {link("https://exa mple.org/"), Action::kDeny, "does not parse"},
      {script("https://accounts.example.org/signin"), Action::kPopup,
       "sign-in window"},
      {script("http://example.org/"), Action::kPopup, "plain http popup"},
      {script("about:blank"), Action::kPopup,
       "blank popup the opener points somewhere later"},
      {{"https://example.org/", false, false}, Action::kDeny,
       "window.open without a user gesture"},
      {{"about:blank", false, false}, Action::kDeny,
       "blank popup without a user gesture"},
      {script("about:blank?x"), Action::kDeny, "not the blank page"},
      {script("about:srcdoc"), Action::kDeny, "other about: page"},
      {script("javascript:opener.x=1"), Action::kDeny, "script URL popup"},
      {script("file:///tmp/x.html"), Action::kDeny, "local file popup"},
      {script("data:text/html,<script>1</script>"), Action::kDeny,
       "data URL popup"},
      {script("nuve://localhost/index.html"), Action::kDeny,
       "local origin popup"},
      {script(""), Action::kDeny, "no address at all"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(default_new_window_action(c.request), c.action)
        << c.request.url;
  }
}

TEST(PopupSize, AskedSizeHeldBetweenMinimumAndScreen) {
  const LogicalSize screen{1920, 1050};
  struct Case {
    double width;
    double height;
    LogicalSize work_area;
    LogicalSize expected;
    const char* why;
  };
  const double nan = std::nan("");
  const double inf = INFINITY;
  // Width and height are settled apart, so 500 by 0 keeps the width and takes the default height.
  // The screen has the last word, even over the minimum: 150 by 120 gives just that. A work area
  // of 0 by 0 means unknown, and then 8192 is the limit.
  const Case kCases[] = {
      {0, 0, screen, kPopupDefaultSize, "features name no size"},
      {500, 650, screen, {500, 650}, "a sign-in window's size"},
      {500, 0, screen, {500, kPopupDefaultSize.height}, "only a width"},
      {5000, 4000, screen, screen, "bigger than the screen"},
      {10, 1, screen, kPopupMinSize, "too small to use"},
      {-300, nan, screen, kPopupDefaultSize, "nonsense"},
      {inf, inf, screen, kPopupDefaultSize, "not finite"},
      {1000, 900, {0, 0}, {1000, 900}, "screen unknown"},
      {100000, 100000, {0, 0}, {8192, 8192}, "screen unknown, huge"},
      {0, 0, {150, 120}, {150, 120}, "screen smaller than the minimum"},
      {0, 0, {700, 500}, {700, 500}, "screen smaller than the default"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(popup_size(c.width, c.height, c.work_area), c.expected);
  }
}

AppContext popup_context() {
  AppContext context;
  context.product_name = "NUVE";
  WindowConfig window;
  window.url = url::parse("https://nuve.test/").value();
  window.inner_size = {1280, 840};
  context.windows.push_back(window);
  for (const OriginRule& origin :
       {OriginRule{OriginRule::Kind::kLocal, std::nullopt, "local"},
        site("https://nuve.test/*"), site("https://www.nuve.test/*")}) {
    // The first pass creates the command's entry and the next two append to it. The star covers
    // windows of any label, which the popups need because their labels are made up at run time.
    context.access.allowed["browser_open"].push_back({origin, {"*"}, {}});
  }
  return context;
}

// The shell on the fake backend with window "main" and a command handler
// that answers "opened".
class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Builder builder;
    builder.register_command_handler([](Call& call) {
      call.reply.resolve("opened");
      // True tells the shell that the command was handled.
      return true;
    });
    auto built = run_app(std::move(builder), popup_context(), backend_);
    // Fatal, because value() is taken on the next line.
    ASSERT_TRUE(built.ok());
    app_.emplace(built.value());
    // What starting the app logged is dropped, so each test sees only what it caused.
    backend_->clear_log();
  }
  void TearDown() override { backend_->close_all_windows(); }

  // Pumping first lets queued work reach the log. Taking the log also empties it, so each call
  // returns what happened since the one before.
  Log take_log() {
    backend_->pump();
    Log log = backend_->log();
    backend_->clear_log();
    return log;
  }
  // A label counts only if both its window and its webview exist. Just these five are looked up,
  // in this order, so a test that opens a fifth popup would have to extend the list.
  Log windows() {
    Log labels;
    for (const char* label :
         {"main", "popup-1", "popup-2", "popup-3", "popup-4"}) {
      if (app_->get_window(label) && app_->get_webview(label))
        labels.push_back(label);
    }
    return labels;
  }

  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  std::optional<AppHandle> app_;
};

TEST_F(PopupTest, MainWebviewSendsLinksOutAndOpensOnePopupAtATime) {
  EXPECT_EQ(backend_->request_new_window("main", link("https://example.org/")),
            Action::kOpenExternal);
  EXPECT_EQ(backend_->request_new_window("main", link("file:///etc/passwd")),
            Action::kDeny);
  // The refused file link leaves no trace in the log; only the web link was handed out.
  EXPECT_EQ(take_log(), Log{"open_external(https://example.org/)"});
  EXPECT_EQ(windows(), Log{"main"}) << "a link opens no window of ours";

  // A page that opens popups in a loop gets one.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(backend_->request_new_window(
                  "main", script("https://accounts.example.org/")),
              i == 0 ? Action::kPopup : Action::kDeny)
        << "request " << i;
  }
  // One entry for five requests: the four refusals must not reach the backend as popups.
  EXPECT_EQ(take_log(), Log{"popup(popup-1,https://accounts.example.org/)"});
  EXPECT_EQ(windows(), (Log{"main", "popup-1"}));

  // Closed by its page or by the user, it makes room for the next.
  backend_->close_window_by_user("popup-1");
  EXPECT_EQ(windows(), Log{"main"});
  EXPECT_EQ(backend_->request_new_window("main", script("about:blank")),
            Action::kPopup);
  // The number goes on from the last popup opened; the refused requests used up none, and the
  // label popup-1 is not taken again.
  EXPECT_EQ(take_log(), Log{"popup(popup-2,about:blank)"});
  EXPECT_EQ(windows(), (Log{"main", "popup-2"}));
}

TEST_F(PopupTest, PopupsFollowThePolicyAndTheRulesOfEveryWebview) {
  ASSERT_EQ(backend_->request_new_window("main", script("https://nuve.test/")),
            Action::kPopup);
  struct Case {
    const char* document;
    bool ok;
    const char* answer;
  };
  const Case kCases[] = {
      {"https://nuve.test/signin", true, "\"opened\""},
      {"https://www.nuve.test/", true, "\"opened\""},
      {"https://accounts.example.org/", false,
       "Command browser_open not allowed by ACL"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.document);
    // The same webview moves from page to page, so the answer has to follow the document now in it
    // and not the address the popup was opened with.
    backend_->commit("popup-1", c.document);
    auto answer = backend_->page_call(
        "popup-1", R"({"cmd":"browser_open","args":{}})", c.document);
    // The reply is delivered by queued work, so it can be read only after pumping.
    backend_->pump();
    EXPECT_EQ(answer->ok, c.ok);
    // A result comes back as JSON, hence the quotes inside the string, while a refusal is a plain
    // message.
    EXPECT_EQ(answer->value, c.answer);
  }
  // The popup's own requests get the same answers as the main webview's.
  EXPECT_EQ(
      backend_->request_new_window("popup-1", link("https://example.org/")),
      Action::kOpenExternal);
  EXPECT_EQ(backend_->request_new_window("popup-1",
                                         script("javascript:alert(1)")),
            Action::kDeny);
  // The limit of one popup is kept for each opener: popup-1 may open its own while it is itself
  // the open popup of main.
  EXPECT_EQ(
      backend_->request_new_window("popup-1", script("https://example.org/")),
      Action::kPopup);
  EXPECT_EQ(windows(), (Log{"main", "popup-1", "popup-2"}));
}

TEST_F(PopupTest, PopupsGoWithTheWindowThatOpenedThem) {
  ASSERT_EQ(backend_->request_new_window("main", script("https://a.test/")),
            Action::kPopup);
  ASSERT_EQ(backend_->request_new_window("popup-1", script("https://b.test/")),
            Action::kPopup);
  // Throws away the entries for opening the two popups, so that the next log holds only the
  // closing.
  take_log();
  // Closing a popup closes the one it opened, not its own opener.
  backend_->close_window_by_user("popup-1");
  // Only popup-2 is closed by the shell; popup-1 went by the user's hand and needs no close call.
  EXPECT_EQ(take_log(), Log{"close_window(popup-2)"});
  EXPECT_EQ(windows(), Log{"main"});

  // With popup-1 gone main may open another, which is popup-3 because numbers are not used twice.
  ASSERT_EQ(backend_->request_new_window("main", script("https://a.test/")),
            Action::kPopup);
  ASSERT_EQ(backend_->request_new_window("popup-3", script("https://b.test/")),
            Action::kPopup);
  take_log();
  backend_->close_window_by_user("main");
  // Closing main reaches the popup it opened and, through that one, popup-4, with the opener
  // closed before the popup it opened.
  EXPECT_EQ(take_log(),
            (Log{"close_window(popup-3)", "close_window(popup-4)"}));
  EXPECT_EQ(windows(), Log{});
}

TEST_F(PopupTest, WebviewsWithoutTheirOwnAnswerRefuseNewWindows) {
  auto window = app_->get_window("main");
  ASSERT_TRUE(window);
  // A second webview inside the main window, added with a label and an address but no handler for
  // new windows.
  ASSERT_TRUE(window->add_child(
      {"side", url::parse("https://nuve.test/").value()}, {0, 0}, {10, 10}));
  EXPECT_EQ(backend_->request_new_window("side", script("https://a.test/")),
            Action::kDeny);
  // The same kind of link is sent to the desktop browser when it comes from main, so that
  // behaviour belongs to the webview and is not a general default.
  EXPECT_EQ(backend_->request_new_window("side", link("https://a.test/")),
            Action::kDeny);
  // The list does not look up "side", so this says only that no popup appeared.
  EXPECT_EQ(windows(), Log{"main"});
}

}  // namespace
}  // namespace nuve::shell
