// Notifications and the launcher badge on a session bus of the test's own,
// with a notification service of its own (notify_service.cc) that records
// what the program asks of it and what the program signals on the bus.

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "e2e_fixture.h"
#include "session_bus.h"

// After the harness: Xlib defines Status and None as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace nuve::e2e {
namespace {

using nlohmann::json;

constexpr char kAppId[] = "com.brenholt.desktop";
constexpr char kAppUri[] = "application://com.brenholt.desktop.desktop";

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

class NotificationTest : public E2eTest {
 protected:
  // Starts the bus, the service (owning the notification name unless
  // `badges_only`) and the program on it. Use with ASSERT_NO_FATAL_FAILURE;
  // skips without dbus-daemon.
  void start_on_bus(bool badges_only = false) {
    auto bus = start_session_bus(dir_->path() + "/dbus.txt", kStepTimeout);
    if (!bus) GTEST_SKIP() << "SKIPPED: no session bus: " << bus.error().message;
    std::vector<std::string> argv = {NUVE_E2E_NOTIFY_SERVICE};
    if (badges_only) argv.push_back("--badges-only");
    auto service = start_bus_service(bus.value(), argv,
                                     dir_->path() + "/service-stderr.txt",
                                     kStepTimeout);
    ASSERT_TRUE(service) << service.error().message;
    service_ = std::move(service).value();
    session_env_ = {"DBUS_SESSION_BUS_ADDRESS=" + bus.value().address};
    bus_ = std::move(bus.value().daemon);
    ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  }

  void TearDown() override {
    // NUVE_E2E_SHOW_BUS=1: what the bus saw, for the record.
    if (service_ && env_set("NUVE_E2E_SHOW_BUS"))
      std::cout << "--- the bus recorded:\n"
                << service_->stdout_lines()->all() << std::flush;
    E2eTest::TearDown();
    service_.reset();
    bus_.reset();
  }

  // The service's next record of `event`, passing over the others.
  std::optional<json> next(std::string_view event) {
    auto line = service_->stdout_lines()->take(
        [&](std::string_view text) {
          auto parsed = json::parse(text, nullptr, false);
          return parsed.is_object() && parsed.value("event", "") == event;
        },
        kStepTimeout);
    if (!line) return std::nullopt;
    return json::parse(*line);
  }

  // Everything the service recorded so far, in order.
  std::vector<json> records() const {
    std::vector<json> all;
    std::istringstream lines(service_->stdout_lines()->all());
    for (std::string line; std::getline(lines, line);) {
      auto parsed = json::parse(line, nullptr, false);
      if (parsed.is_object()) all.push_back(parsed);
    }
    return all;
  }

  size_t count_of(std::string_view event) const {
    size_t count = 0;
    for (const json& record : records()) count += record["event"] == event;
    return count;
  }

  // Runs `script` on channel main until it gives `want`.
  bool main_gives(const std::string& script, const json& want) {
    json got;
    const bool done = wait_until(x(), [&] {
      got = run("main", script)["value"];
      return got == want;
    }, kStepTimeout);
    if (!done) ADD_FAILURE() << script << " gave " << got.dump();
    return done;
  }

  bool urgent() const {
    XWMHints* hints = XGetWMHints(x(), window_);
    const bool set = hints && (hints->flags & XUrgencyHint);
    if (hints) XFree(hints);
    return set;
  }

  std::string diagnostics_with_service() const {
    return diagnostics() + "--- service:\n" + service_->stdout_lines()->all();
  }

  std::unique_ptr<Process> bus_;
  std::unique_ptr<Process> service_;
};

// A notification of the site's page reaches the desktop under the
// application's identity, with its text cleaned for the desktop's markup;
// one with the same tag replaces it in place (no close in between), and the
// page's close() withdraws it.
TEST_F(NotificationTest, ASitePagesNotificationShowsReplacesAndWithdraws) {
  ASSERT_NO_FATAL_FAILURE(start_on_bus());
  EXPECT_EQ(run("main", "return Notification.permission")["value"], "granted");

  run("main",
      "window.n1 = new Notification('Hello', {body: 'World <b>x</b>', "
      "tag: 'chat'})");
  auto first = next("Notify");
  ASSERT_TRUE(first) << diagnostics_with_service();
  EXPECT_EQ((*first)["app_name"], "NUVE");
  EXPECT_EQ((*first)["app_icon"], kAppId);
  EXPECT_EQ((*first)["desktop_entry"], kAppId);
  EXPECT_EQ((*first)["summary"], "Hello");
  EXPECT_EQ((*first)["body"], "World &lt;b&gt;x&lt;/b&gt;");
  EXPECT_EQ((*first)["replaces_id"], 0);
  EXPECT_EQ((*first)["actions"], json::array({"default", "Open"}));

  run("main", "window.n2 = new Notification('Hello again', {tag: 'chat'})");
  auto second = next("Notify");
  ASSERT_TRUE(second) << diagnostics_with_service();
  EXPECT_EQ((*second)["summary"], "Hello again");
  EXPECT_EQ((*second)["replaces_id"], (*first)["id"]);
  EXPECT_EQ(count_of("CloseNotification"), 0u) << diagnostics_with_service();

  run("main", "window.n2.close()");
  auto closed = next("CloseNotification");
  ASSERT_TRUE(closed) << diagnostics_with_service();
  EXPECT_EQ((*closed)["id"], (*first)["id"]);

  // A page that goes away leaves what it showed on the desktop: the next
  // document's notification comes with nothing withdrawn before it.
  run("main", "window.kept = new Notification('Kept')");
  auto kept = next("Notify");
  ASSERT_TRUE(kept) << diagnostics_with_service();
  const Site::Mark reloaded = site_->mark();
  run("main", "setTimeout(() => location.reload(), 0)");
  ASSERT_TRUE(site_->find_report("loaded", reloaded, kStepTimeout,
                                 {{"host", "nuve.test"}}))
      << diagnostics();
  run("main", "new Notification('After the reload')");
  auto after = next("Notify");
  ASSERT_TRUE(after) << diagnostics_with_service();
  EXPECT_EQ((*after)["summary"], "After the reload");
  EXPECT_EQ(count_of("CloseNotification"), 1u) << diagnostics_with_service();
  close_and_expect_clean_exit(window_);
}

// The desktop's "default" action (a click) brings the window to the front,
// gives the main webview the focus (the in-app browser had it) and runs
// the page's own click handler. A notification that comes while the
// window is elsewhere sets its urgency hint, which the focus clears. An
// action for an id that is not ours does nothing.
TEST_F(NotificationTest, AClickRaisesFocusesAndRunsThePagesHandler) {
  ASSERT_NO_FATAL_FAILURE(start_on_bus());
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test"));
  ASSERT_TRUE(main_gives("return document.hasFocus()", false));

  XSetInputFocus(x(), None, RevertToNone, CurrentTime);
  XSync(x(), False);
  run("main",
      "window.clicks = 0; window.n = new Notification('Click me'); "
      "n.onclick = () => { clicks++; }");
  auto shown = next("Notify");
  ASSERT_TRUE(shown) << diagnostics_with_service();
  EXPECT_TRUE(wait_until(x(), [&] { return urgent(); }, kStepTimeout))
      << "no urgency hint while the window is elsewhere";

  service_->write_stdin("invoke 9999 default\n");
  ASSERT_TRUE(next("invoked"));
  EXPECT_EQ(run("main", "return clicks")["value"], 0);

  service_->write_stdin("invoke " + (*shown)["id"].dump() + " default\n");
  ASSERT_TRUE(next("invoked"));
  EXPECT_TRUE(main_gives("return [clicks, document.hasFocus()]",
                         json::array({1, true})))
      << diagnostics_with_service();
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x(), &focus, &revert);
  EXPECT_EQ(focus, window_) << "the window has not been given the focus";
  EXPECT_TRUE(wait_until(x(), [&] { return !urgent(); }, kStepTimeout))
      << "the urgency hint outlived the focus";
  close_and_expect_clean_exit(window_);
}

// A foreign page (in the in-app browser) is refused notifications and
// finds no badge functions; nothing it does reaches the desktop.
TEST_F(NotificationTest, AForeignPageIsDeniedAndNothingReachesTheService) {
  ASSERT_NO_FATAL_FAILURE(start_on_bus());
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test"));
  auto foreign = run(
      "inapp",
      "const before = Notification.permission;"
      "const asked = await Notification.requestPermission();"
      "new Notification('from evil');"
      "let invoked = 'none';"
      "try { await window.nuve.invoke('shell.app.set_badge', {count: 6}); "
      "invoked = 'resolved'; } catch (e) { invoked = String(e); }"
      "return [before, asked, typeof navigator.setAppBadge, "
      "typeof navigator.clearAppBadge, invoked]");
  EXPECT_EQ(foreign["value"],
            json::array({"default", "denied", "undefined", "undefined",
                         "Command shell.app.set_badge not allowed by ACL"}))
      << foreign.dump();

  // The site's next notification and badge are the first the service sees.
  run("main", "new Notification('from the site'); "
              "await navigator.setAppBadge(2)");
  auto shown = next("Notify");
  ASSERT_TRUE(shown) << diagnostics_with_service();
  EXPECT_EQ((*shown)["summary"], "from the site");
  auto update = service_->stdout_lines()->find(
      0,
      [](std::string_view text) {
        auto parsed = json::parse(text, nullptr, false);
        return parsed.is_object() && parsed.value("event", "") == "Update";
      },
      kStepTimeout);
  ASSERT_TRUE(update) << diagnostics_with_service();
  EXPECT_EQ(json::parse(*update)["count"], 2);
  EXPECT_EQ(count_of("Notify"), 1u) << diagnostics_with_service();
  EXPECT_EQ(count_of("Update"), 1u) << diagnostics_with_service();
  close_and_expect_clean_exit(window_);
}

// setAppBadge(3) and clearAppBadge() as the launcher-entry signal names
// them; argument errors as the API defines them; a flood thinned to a few
// signals ending with the newest count; the badge cleared when the program
// ends.
TEST_F(NotificationTest, TheBadgeOnTheLauncherEntry) {
  ASSERT_NO_FATAL_FAILURE(start_on_bus());
  EXPECT_EQ(run("main", "await navigator.setAppBadge(3); return 'set'")["value"],
            "set");
  auto set = next("Update");
  ASSERT_TRUE(set) << diagnostics_with_service();
  EXPECT_EQ((*set)["app_uri"], kAppUri);
  EXPECT_EQ((*set)["count"], 3);
  EXPECT_EQ((*set)["count_visible"], true);

  run("main", "await navigator.clearAppBadge()");
  auto cleared = next("Update");
  ASSERT_TRUE(cleared) << diagnostics_with_service();
  EXPECT_EQ((*cleared)["count_visible"], false);
  EXPECT_EQ((*cleared)["path"], (*set)["path"]);

  auto errors = run(
      "main",
      "const names = [];"
      "for (const v of [-1, 'three', NaN, Infinity, {}, 2 ** 53, "
      "Symbol('s'), 10n]) {"
      "  try { await navigator.setAppBadge(v); names.push('resolved'); }"
      "  catch (e) { names.push(e.name); } }"
      "return names");
  EXPECT_EQ(errors["value"], json(std::vector<std::string>(8, "TypeError")))
      << errors.dump();

  const size_t before = count_of("Update");
  run("main",
      "for (let i = 1; i < 10000; i++) navigator.setAppBadge(i);"
      "await navigator.setAppBadge(10000)");
  std::optional<json> last;
  while ((last = next("Update")) && (*last)["count"] != 10000) {
  }
  ASSERT_TRUE(last) << "the newest count never arrived\n"
                    << diagnostics_with_service();
  EXPECT_LE(count_of("Update") - before, 5u) << diagnostics_with_service();

  close_and_expect_clean_exit(window_);
  auto at_exit = next("Update");
  ASSERT_TRUE(at_exit) << "the badge outlived the program";
  EXPECT_EQ((*at_exit)["count_visible"], false);
}

// A page that sends ten thousand notifications in a burst, a megabyte
// title with a control character and a body with a lone surrogate and
// markup: the desktop is asked for a handful, each cut and cleaned, the
// rest are closed at once (the page hears "close"), and the page goes on.
TEST_F(NotificationTest, AFloodAndHugeTextAreCappedAndCleaned) {
  ASSERT_NO_FATAL_FAILURE(start_on_bus());
  run("main",
      "const big = 'x'.repeat(1 << 20);"
      "window.closes = 0;"
      "new Notification(big + '\\u0007', {body: '\\uD800 <i>' + big});"
      "for (let i = 0; i < 10000; i++)"
      "  new Notification('flood ' + i).onclose = () => { closes++; };");
  auto first = next("Notify");
  ASSERT_TRUE(first) << diagnostics_with_service();
  const std::string summary = (*first)["summary"];
  const std::string body = (*first)["body"];
  EXPECT_EQ(summary, std::string(197, 'x') + "\xE2\x80\xA6");
  EXPECT_TRUE(body.starts_with("\xEF\xBF\xBD &lt;i&gt;xxx")) << body.substr(0, 20);
  EXPECT_LE(body.size(), 2000u + 3 * 2);  // the cut, then "<" escaped

  EXPECT_TRUE(main_gives("return closes >= 9990", true));
  EXPECT_EQ(run("main", "return 1 + 1")["value"], 2);
  EXPECT_LE(count_of("Notify"), 8u) << "the desktop was flooded";
  close_and_expect_clean_exit(window_);
}

// Without a notification service on the bus the page goes on, the
// program says so once on stderr however many it is asked to show, and
// the badge still reaches the bus.
TEST_F(NotificationTest, WithoutAServiceOneLineAndNothingBreaks) {
  ASSERT_NO_FATAL_FAILURE(start_on_bus(/*badges_only=*/true));
  run("main",
      "for (let i = 0; i < 3; i++) new Notification('nobody ' + i); "
      "await navigator.setAppBadge(1)");
  ASSERT_TRUE(next("Update")) << diagnostics_with_service();
  EXPECT_TRUE(wait_until(x(), [&] {
    return stderr_text().find("notifications cannot be shown") !=
           std::string::npos;
  }, kStepTimeout)) << diagnostics();
  run("main", "new Notification('nobody again')");
  EXPECT_EQ(run("main", "return 1 + 1")["value"], 2);
  const std::string text = stderr_text();
  size_t lines = 0;
  for (size_t at = text.find("notification"); at != std::string::npos;
       at = text.find("notification", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << text;
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
