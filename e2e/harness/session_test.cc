// What lasts between starts, and what a second start does: the program's
// cookies in its data folder, one instance per data folder, and the hand
// over to the running instance on the session bus.

#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include "e2e_fixture.h"
#include "session_bus.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

class SessionTest : public E2eTest {
 protected:
  // Starts a second program on the same home folder while the first runs,
  // and returns how it ended (nullopt if it did not within the deadline).
  std::optional<int> start_second(const std::string& stderr_name) {
    Launch options;
    options.program = program_path();
    options.display = x_->name();
    options.site = site_.get();
    options.home = dir_->path() + "/home";
    options.stderr_path = dir_->path() + "/" + stderr_name;
    options.env = session_env_;
    auto second = launch(options);
    if (!second) {
      ADD_FAILURE() << second.error().message;
      return std::nullopt;
    }
    return second.value()->wait(kStartTimeout);
  }

  std::string file_text(const std::string& name) const {
    std::ifstream file(dir_->path() + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Starts the program again on the same home folder and waits for the site
  // root; returns the Cookie header of its request.
  std::string restart_and_read_cookie() {
    const Site::Mark since = site_->mark();
    start(program_path());
    if (::testing::Test::HasFatalFailure()) return "(not started)";
    window_ = wait_window();
    auto request = site_->find_report(
        "request", since, kStartTimeout,
        {{"host", "nuve.test"}, {"path", "/"}, {"method", "GET"}});
    if (!request) {
      ADD_FAILURE() << "the restarted program did not ask for the site root\n"
                    << diagnostics();
      return "(no request)";
    }
    return (*request)["cookie"].get<std::string>();
  }

  // A session bus of the test's own; its address, or "" (test skipped).
  std::string start_session_bus() {
    auto bus = e2e::start_session_bus(dir_->path() + "/dbus.txt", kStepTimeout);
    if (!bus) return "";
    bus_ = std::move(bus.value().daemon);
    return bus.value().address;
  }

  void TearDown() override {
    E2eTest::TearDown();
    bus_.reset();
  }

  std::unique_ptr<Process> bus_;
};

// The cookie the site wants kept for a day is written as it arrives: it is
// still there after the program was killed without a chance to save
// anything, and the next start sends it; the session cookie ends with the
// process that got it.
TEST_F(SessionTest, APersistentCookieOutlivesACrashASessionCookieDoesNot) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  auto set = run("main", "return (await fetch('/set-cookies')).status");
  ASSERT_EQ(set["value"], 204) << set.dump();
  const Site::Mark since = site_->mark();
  run("main", "return (await fetch('/echo')).status");
  auto echo = site_->find_report("request", since, kStepTimeout,
                                 {{"path", "/echo"}});
  ASSERT_TRUE(echo) << diagnostics();
  const std::string sent = (*echo)["cookie"].get<std::string>();
  ASSERT_NE(sent.find("kept=1"), std::string::npos) << sent;
  ASSERT_NE(sent.find("session=1"), std::string::npos) << sent;

  program_->kill_now();
  ASSERT_TRUE(program_->wait(kStepTimeout));

  const std::string cookie = restart_and_read_cookie();
  EXPECT_EQ(cookie, "kept=1") << diagnostics();
  close_and_expect_clean_exit(window_);
}

// With a session bus, a second start hands over to the running instance:
// it ends at once with status 0 and the first one goes on. After a clean
// close nothing left behind stops the next start.
TEST_F(SessionTest, ASecondStartHandsOverOnTheSessionBus) {
  const std::string address = start_session_bus();
  if (address.empty()) GTEST_SKIP() << "SKIPPED: no dbus-daemon to run";
  session_env_ = {"DBUS_SESSION_BUS_ADDRESS=" + address};
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());

  auto status = start_second("second.txt");
  ASSERT_TRUE(status) << "the second start did not end\n" << diagnostics();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << describe_status(*status) << "\n"
      << file_text("second.txt");
  EXPECT_TRUE(program_->running()) << diagnostics();
  auto still = run("main", "return location.href");
  EXPECT_EQ(still["value"], "https://nuve.test/") << still.dump();

  close_and_expect_clean_exit(window_);
  (void)restart_and_read_cookie();
  EXPECT_NE(window_, 0u);
  close_and_expect_clean_exit(window_);
}

// Without a bus the folder lock alone decides: the second start says why it
// stops and fails. A killed first instance holds nothing any more.
TEST_F(SessionTest, WithoutABusASecondStartSaysNuveIsRunning) {
  session_env_ = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_->path() +
                  "/no-bus"};
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());

  auto status = start_second("second.txt");
  ASSERT_TRUE(status) << "the second start did not end\n" << diagnostics();
  EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << describe_status(*status);
  EXPECT_NE(file_text("second.txt").find("NUVE is already running"),
            std::string::npos)
      << file_text("second.txt");
  EXPECT_TRUE(program_->running()) << diagnostics();

  program_->kill_now();
  ASSERT_TRUE(program_->wait(kStepTimeout));
  (void)restart_and_read_cookie();
  EXPECT_NE(window_, 0u);
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
