/*
 * Checks what the program's builder sets up and how the process ends when it cannot start. The
 * first tests run an app on a fake backend and look at its state, commands, windows and log. The
 * FatalStop tests let a child process die and match its exit status or signal and its error text,
 * or build the text without ending anything.
 */
#include "startup.h"

#include <csignal>

#include "app_fixture.h"
#include "browser_state.h"
#include "shell/fatal.h"

namespace nuve {
namespace {

TEST(Startup, TheBuilderCarriesTheStateTheHandlerAndTheHook) {
  testing::FakeApp fake;
  // The state: looked up by type (a missing one ends the process).
  fake.app->state<Browser>().open(56);
  EXPECT_TRUE(fake.app->state<Browser>().read().open);
  // The handler: the program's commands are not "not found".
  EXPECT_EQ(fake.call_and_settle("browser_close"), "null");
  // The hook: it attached the window listener, which lays out on a resize.
  fake.take_log();
  // The log was emptied just before, so these entries can only come from the listener reacting to
  // this event.
  fake.backend->fire_window_event(
      "main", shell::WindowEvent{shell::WindowEvent::Kind::kResized,
                                 {900, 600}, 1.0});
  EXPECT_EQ(fake.take_log(),
            (std::vector<std::string>{"inner_size(main)", "scale_factor(main)",
                                      "set_position(main,0,0)",
                                      "set_size(main,900,600)"}));
}

TEST(Startup, BrowserStateStartsClosedAt110) {
  testing::FakeApp fake;
  const Browser::Snapshot state = fake.app->state<Browser>().read();
  EXPECT_FALSE(state.open);
  EXPECT_EQ(state.top, 110.0);
}

// Runs the builder directly on a backend of its own, so the log is seen from the very first call.
// It holds exactly the two creations, and the webview `browser` does not exist yet.
TEST(Startup, CreatesWindowMainWithItsWebviewBeforeTheHook) {
  auto backend = std::make_shared<shell::FakeBackend>();
  auto built = shell::run_app(make_builder(), testing::test_context(),
                              backend);
  // An assertion rather than an expectation, because the lines below dereference the result.
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(backend->log(),
            (std::vector<std::string>{
                "create_window(main)",
                "create_webview(main,https://nuve.test/,0,0,1280,840)"}));
  EXPECT_TRUE(built->get_window("main"));
  EXPECT_TRUE(built->get_webview("main"));
  EXPECT_FALSE(built->get_webview("browser"));
  backend->close_all_windows();
}

// The pattern is anchored at both ends, so the child's error output must be this one line and
// nothing else. The thread name and line number are left open.
TEST(FatalStop, BuildFailureExitsWithFatalStatusNamingProgramAndCause) {
  EXPECT_EXIT(stop_on_build_failure(shell::Error{"cannot open display"}),
              ::testing::ExitedWithCode(7),
              "^fatal error in thread '[^']*' at .*startup\\.cc:[0-9]+: "
              "error while running NUVE desktop: cannot open display\n$");
}

// This path ends by a signal and not by an exit status, which tells an internal fault from a
// failed start.
TEST(FatalStop, InternalFaultStillAborts) {
  EXPECT_EXIT(shell::fatal("broken"), ::testing::KilledBySignal(SIGABRT),
              "broken");
}

TEST(FatalStop, MessageCarriesThreadAndPosition) {
  // Captured once and passed in, so the expected file and line come from the same object as the
  // message's.
  const auto here = std::source_location::current();
  const std::string text = shell::fatal_message("broken", "worker-1", here);
  EXPECT_EQ(text, "fatal error in thread 'worker-1' at " +
                      std::string(here.file_name()) + ":" +
                      std::to_string(here.line()) + ": broken\n");
}

}  // namespace
}  // namespace nuve
