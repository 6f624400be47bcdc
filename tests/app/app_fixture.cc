/*
 * Runs the program's real builder on a fake backend, so that tests can send page calls and read
 * back the requests they cause. The constructor builds the app, pumps the loop, commits the site
 * page and then clears the log, so a test's log starts empty. Calls go out as JSON from the page
 * of the window's own webview, and settling runs them to their answer.
 */
#include "app_fixture.h"

#include <algorithm>

#include "startup.h"

namespace nuve::testing {

constexpr char kSitePage[] = "https://nuve.test/";

shell::AppContext test_context(bool with_main_window) {
  shell::AppContext context;
  context.product_name = "NUVE";
  context.version_text = "0.1.0";
  context.identifier = "com.brenholt.desktop";
  // Without window `main`, the site still shows in a window of another
  // label, so that its page can call.
  shell::WindowConfig window;
  window.label = with_main_window ? "main" : "side";
  window.title = "NUVE";
  window.url = url::parse(kSitePage).value();
  window.inner_size = {1280, 840};
  window.min_inner_size = shell::LogicalSize{380, 560};
  window.center = true;
  context.windows.push_back(window);
  const shell::OriginRule site{
      shell::OriginRule::Kind::kPattern,
      url::UrlPattern::compile("https://nuve.test/*").value(),
      "https://nuve.test/*"};
  // The last two names are near misses of a command, admitted here so that they get past the
  // access check and reach dispatch_command.
  for (const char* name :
       {"browser_open", "browser_back", "browser_forward", "browser_close",
        "shell.event.listen", "Browser_open", "browser_open "}) {
    context.access.allowed[name].push_back({site, {"*"}, {}});
  }
  return context;
}

FakeApp::FakeApp(bool with_main_window) {
  auto built = shell::run_app(make_builder(),
                              test_context(with_main_window), backend);
  EXPECT_TRUE(built.ok());
  if (built) app = built.value();
  backend->pump();  // the listener is attached through the loop
  caller_ = with_main_window ? "main" : "side";
  backend->commit(caller_, kSitePage);
  backend->clear_log();
}

void FakeApp::add_browser() {
  auto window = app->get_window("main");
  ASSERT_TRUE(window);
  // 730 is 840 - 110: the strip and the browser together fill the configured height.
  auto created = window->add_child(
      {"browser", url::parse("https://example.org/").value(), nullptr},
      {0, 110}, {1280, 730});
  ASSERT_TRUE(created.ok());
  backend->clear_log();
}

std::shared_ptr<shell::FakeAnswer> FakeApp::call(const std::string& command,
                                                 const std::string& args) {
  // `args` goes in as raw JSON text, so a test can send a number, null or an array; the command
  // name is dumped to get its quotes and escapes.
  const std::string body =
      R"({"cmd":)" + nlohmann::json(command).dump() + R"(,"args":)" + args +
      R"(,"doc":"site"})";
  return backend->page_call(caller_, body, kSitePage);
}

std::string FakeApp::call_and_settle(const std::string& command,
                                     const std::string& args) {
  auto answer = call(command, args);
  settle();
  if (!answer->answered) return "unanswered";
  return answer->ok ? answer->value : "error: " + answer->value;
}

void FakeApp::listen_for_navigation() {
  EXPECT_EQ(call_and_settle("shell.event.listen",
                            R"({"event":"nuve-nav","target":"main","handler":1})"),
            "1");
  backend->clear_log();
}

size_t FakeApp::creations_of(const std::string& label) const {
  const auto log = backend->log();
  return std::count_if(log.begin(), log.end(), [&](const std::string& entry) {
    // The comma ends the label, so `browser` does not also count a longer label that begins with
    // it.
    return entry.starts_with("create_webview(" + label + ",");
  });
}

std::vector<std::string> FakeApp::take_log() {
  auto log = backend->log();
  backend->clear_log();
  return log;
}

}  // namespace nuve::testing
