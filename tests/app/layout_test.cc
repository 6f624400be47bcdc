/*
 * Checks how the layout turns the main window's inner size, scale factor and the Browser state
 * into position and size requests for the webviews `main` and `browser`. Each test builds a
 * FakeApp, sets sizes, scales or failures on its backend, runs apply_layout directly, through a
 * window event or from workers, and compares the ordered log of shell calls. The log is compared
 * whole, so an extra, missing or reordered call fails too. The last test races layouts against
 * state changes and checks the Browser lock and the final bounds.
 */
#include "layout.h"

#include <chrono>
#include <future>
#include <thread>

#include "app_fixture.h"
#include "browser_state.h"

namespace nuve {
namespace {

using shell::PhysicalSize;
using shell::WindowEvent;
using testing::FakeApp;
using Log = std::vector<std::string>;

struct LayoutCase {
  const char* why;
  // Physical pixels, while `top` and the numbers in the set_position and set_size entries are
  // logical, that is, already divided by `scale`.
  PhysicalSize size;
  double scale;
  bool open;
  double top;
  bool browser;  // webview `browser` exists
  Log expected;
};

// In the first case 1280 x 800 at scale 1.25 is 1024 x 640 logical, so `main` gets the upper 110
// and `browser` the remaining 640 - 110 = 530. The height of `main` is kept between 1 and the
// client height, and no webview gets a side below 1: with top 5000 in a height of 700, `browser`
// starts at 700 and is still given height 1.
const LayoutCase kLayoutCases[] = {
    {"worked example, open", {1280, 800}, 1.25, true, 110, true,
     {"inner_size(main)", "scale_factor(main)", "set_position(main,0,0)",
      "set_size(main,1024,110)", "set_position(browser,0,110)",
      "set_size(browser,1024,530)"}},
    {"worked example, closed: browser left alone", {1280, 800}, 1.25, false,
     110, true,
     {"inner_size(main)", "scale_factor(main)", "set_position(main,0,0)",
      "set_size(main,1024,640)"}},
    {"top below 1 is raised to 1", {1280, 800}, 1.0, true, -10, true,
     {"inner_size(main)", "scale_factor(main)", "set_position(main,0,0)",
      "set_size(main,1280,1)", "set_position(browser,0,1)",
      "set_size(browser,1280,799)"}},
    {"top of 0", {1280, 800}, 1.0, true, 0, true,
     {"inner_size(main)", "scale_factor(main)", "set_position(main,0,0)",
      "set_size(main,1280,1)", "set_position(browser,0,1)",
      "set_size(browser,1280,799)"}},
    {"top beyond the client area is cut to it", {1000, 700}, 1.0, true, 5000,
     true,
     {"inner_size(main)", "scale_factor(main)", "set_position(main,0,0)",
      "set_size(main,1000,700)", "set_position(browser,0,700)",
      "set_size(browser,1000,1)"}},
    {"minimised 0 x 0 client area", {0, 0}, 1.0, true, 110, true,
     {"inner_size(main)", "scale_factor(main)", "set_position(main,0,0)",
      "set_size(main,1,1)", "set_position(browser,0,1)",
      "set_size(browser,1,1)"}},
    {"scale 2 halves the physical size", {1000, 700}, 2.0, false, 110, false,
     {"inner_size(main)", "scale_factor(main)", "set_position(main,0,0)",
      "set_size(main,500,350)"}},
    {"configured size, open", {1280, 840}, 1.0, true, 110, true,
     {"inner_size(main)", "scale_factor(main)", "set_position(main,0,0)",
      "set_size(main,1280,110)", "set_position(browser,0,110)",
      "set_size(browser,1280,730)"}},
    {"open with no browser webview: the strip still shrinks", {1280, 840}, 1.0,
     true, 56, false,
     {"inner_size(main)", "scale_factor(main)", "set_position(main,0,0)",
      "set_size(main,1280,56)"}},
};

TEST(ApplyLayout, PlacesWebviewsFromSizeAndState) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.why);
    FakeApp fake;
    // Needed before the layout runs: without this webview an open state still shrinks `main` but
    // sends no request for `browser`.
    if (c.browser) fake.add_browser();
    fake.backend->set_inner_size("main", c.size);
    fake.backend->set_scale_factor("main", c.scale);
    auto& browser = fake.app->state<Browser>();
    // A case with `open` false leaves the state as it starts, closed, so its `top` is never used
    // and `main` takes the whole client area.
    if (c.open) browser.open(c.top);
    apply_layout(*fake.app);
    EXPECT_EQ(fake.take_log(), c.expected);
  }
}

// Each block builds its own app, so a failure set up in one cannot leak into the next.
TEST(ApplyLayout, FailuresEndQuietlyOrAreSkipped) {
  {
    SCOPED_TRACE("no window main: nothing");
    FakeApp fake(/*with_main_window=*/false);
    apply_layout(*fake.app);
    EXPECT_EQ(fake.take_log(), Log{});
  }
  {
    SCOPED_TRACE("inner size unreadable: stop there");
    FakeApp fake;
    // The failed read is still logged, but no scale is read and no request follows, because
    // without a size there is nothing to compute from.
    fake.backend->fail_inner_size("main", "gone");
    apply_layout(*fake.app);
    EXPECT_EQ(fake.take_log(), Log{"inner_size(main)"});
  }
  {
    SCOPED_TRACE("scale unreadable: 1.0");
    FakeApp fake;
    fake.backend->set_inner_size("main", {1000, 700});
    // Unlike the size, the scale has a fallback: at 1.0 the physical 1000 x 700 is used unchanged
    // as the logical size.
    fake.backend->fail_scale_factor("main", "no monitor");
    apply_layout(*fake.app);
    EXPECT_EQ(fake.take_log(),
              (Log{"inner_size(main)", "scale_factor(main)",
                   "set_position(main,0,0)", "set_size(main,1000,700)"}));
  }
  {
    SCOPED_TRACE("a failed position request does not stop the others");
    FakeApp fake;
    fake.add_browser();
    // The text is the start of a log entry, so it refuses the position requests of both webviews.
    // Refused requests are logged as well, which is why the expected log looks like that of a
    // successful run.
    fake.backend->fail_requests("set_position(", "refused");
    fake.app->state<Browser>().open(110);
    apply_layout(*fake.app);
    EXPECT_EQ(fake.take_log(),
              (Log{"inner_size(main)", "scale_factor(main)",
                   "set_position(main,0,0)", "set_size(main,1280,110)",
                   "set_position(browser,0,110)",
                   "set_size(browser,1280,730)"}));
  }
}

// A resize must start a full layout by itself, with no call to apply_layout in the test. The other
// kinds must not even read the size, and that includes a change of scale factor.
TEST(MainWindowListener, LaysOutOnResizeOnly) {
  FakeApp fake;
  fake.backend->set_scale_factor("main", 1.0);
  const WindowEvent::Kind kOthers[] = {
      WindowEvent::Kind::kMoved,     WindowEvent::Kind::kCloseRequested,
      WindowEvent::Kind::kFocused,   WindowEvent::Kind::kUnfocused,
      WindowEvent::Kind::kScaleFactorChanged,
      WindowEvent::Kind::kThemeChanged, WindowEvent::Kind::kDragDrop};
  for (WindowEvent::Kind kind : kOthers) {
    // The size and scale differ from the window's own, so a layout started by one of these events
    // would show up in the log.
    fake.backend->fire_window_event("main", WindowEvent{kind, {900, 600}, 2.0});
  }
  EXPECT_EQ(fake.take_log(), Log{});

  // Each resize reads the window's own size, not the notification's.
  fake.backend->fire_window_event(
      "main", WindowEvent{WindowEvent::Kind::kResized, {900, 600}, 1.0});
  fake.backend->fire_window_event(
      "main", WindowEvent{WindowEvent::Kind::kResized, {700, 560}, 1.0});
  // Two resizes give two complete layouts, in order and not merged into one. The in-app browser is
  // closed, so `main` fills the window each time.
  EXPECT_EQ(fake.take_log(),
            (Log{"inner_size(main)", "scale_factor(main)",
                 "set_position(main,0,0)", "set_size(main,900,600)",
                 "inner_size(main)", "scale_factor(main)",
                 "set_position(main,0,0)", "set_size(main,700,560)"}));
}

// Building the app must succeed when there is no window to attach the listener to, and it must
// leave no shell call behind.
TEST(MainWindowListener, NoMainWindowMeansNoListener) {
  FakeApp fake(/*with_main_window=*/false);
  EXPECT_EQ(fake.take_log(), Log{});
}

TEST(ApplyLayout, FromWorkersReadsWaitAndRequestsDoNot) {
  FakeApp fake;
  fake.add_browser();
  fake.app->state<Browser>().open(110);
  // A worker's reads are carried out by the UI thread, which pumps here;
  // its position and size requests are queued without waiting.
  fake.app->spawn([app = *fake.app] { apply_layout(app); });
  // Has to come before the log is read: it keeps serving the worker's reads on this thread until
  // the task is over. If this thread blocked without pumping, the worker would wait for its first
  // read forever.
  fake.backend->wait_for_tasks();
  EXPECT_EQ(fake.take_log(),
            (Log{"inner_size(main)", "scale_factor(main)",
                 "set_position(main,0,0)", "set_size(main,1280,110)",
                 "set_position(browser,0,110)", "set_size(browser,1280,730)"}));
}

// Runs layouts on several workers and the UI thread while other workers open
// and close. Every shell request checks, from a thread of its own, that the
// Browser lock can be taken: a layout holding the lock across a request (or
// waiting for the UI thread under it) would fail the check or hang.
TEST(ApplyLayout, ConcurrentRunsNeverHoldTheLockAcrossRequests) {
  FakeApp fake;
  fake.add_browser();
  Browser& browser = fake.app->state<Browser>();
  // Atomic because the observer can run on several workers and on the UI thread at the same time.
  std::atomic<int> blocked{0};
  fake.backend->set_request_observer([&](const std::string&) {
    // Shared with the probing thread, which may outlive this observer call when the wait below
    // times out. A promise on the stack would be gone by the time that thread sets it.
    auto done = std::make_shared<std::promise<void>>();
    auto ready = done->get_future();
    // Detached rather than joined, since a join would hang for as long as the lock is held,
    // whereas the timed wait below turns that into a counted failure.
    std::thread([&browser, done] {
      (void)browser.read();
      done->set_value();
    }).detach();
    if (ready.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ++blocked;
    }
  });
  constexpr int kRounds = 50;
  // Four workers with 50 rounds each make 200 layouts, on top of the 50 that this thread runs
  // itself.
  for (int t = 0; t < 4; ++t) {
    fake.app->spawn([app = *fake.app] {
      for (int i = 0; i < kRounds; ++i) apply_layout(app);
    });
  }
  fake.app->spawn([&browser] {
    // Even rounds open with tops from 40 to 238 and odd ones close, so layouts meet both states
    // and changing heights.
    for (int i = 0; i < kRounds * 4; ++i) {
      if (i % 2 == 0) {
        browser.open(40.0 + i);
      } else {
        browser.close();
      }
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    apply_layout(*fake.app);
    // Pumping between the layouts serves the reads that the workers are waiting for, so that they
    // advance alongside this thread's own runs.
    fake.backend->pump();
  }
  fake.backend->wait_for_tasks();
  // Checked only after the tasks have ended, when no worker can add to the count any more.
  EXPECT_EQ(blocked.load(), 0);

  // Whatever the interleaving, the last layout reflects the last state.
  browser.close();
  // No worker is left to change the state, so this run alone decides the bounds. They are checked
  // instead of the log, whose order depends on the interleaving.
  apply_layout(*fake.app);
  EXPECT_EQ(fake.backend->bounds_of("main"),
            (shell::LogicalRect{0, 0, 1280, 840}));
}

}  // namespace
}  // namespace nuve
