// The throttle between a webview's page-state reports and the program:
// fed values on a simulated clock.

#include "core/coalescer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace nuve::shell {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kInterval{16};

// A clock and the tasks scheduled on it; what was delivered, and when.
struct Sim {
  milliseconds now{0};
  std::multimap<milliseconds, std::function<void()>> timers;
  std::vector<std::pair<milliseconds, int>> delivered;
  // Both callbacks capture this, so a Sim has to stay where it was built: a copy would share a
  // coalescer that still writes into the first one's timers and delivered.
  std::shared_ptr<Coalescer<int>> coalescer = Coalescer<int>::create(
      kInterval,
      [this](milliseconds delay, std::function<void()> task) {
        timers.emplace(now + delay, std::move(task));
      },
      [this](const int& value) { delivered.emplace_back(now, value); });

  // Runs the timers due up to `until`, in order, and stops the clock there.
  void advance_to(milliseconds until) {
    // The earliest timer is looked up afresh on each pass, because a task may schedule another one
    // that is also due by `until`.
    while (!timers.empty() && timers.begin()->first <= until) {
      auto due = timers.begin();
      // The clock stands at the timer's own time while its task runs, so a delivery is stamped 16
      // and not, say, 1000 when the test jumps far ahead.
      now = due->first;
      // The task is moved out and its entry erased before it runs, since the task may itself add
      // to timers.
      auto task = std::move(due->second);
      timers.erase(due);
      task();
    }
    now = until;
  }
  std::vector<int> values() const {
    std::vector<int> out;
    for (const auto& [at, value] : delivered) out.push_back(value);
    return out;
  }
};

TEST(Coalescer, AFloodGoesOncePerIntervalInOrderEndingWithTheLast) {
  // A title changed every millisecond for a second, and every 5 ms.
  for (const int every : {1, 5}) {
    SCOPED_TRACE("a change every " + std::to_string(every) + " ms");
    Sim sim;
    int last = 0;
    for (int t = 0; t < 1000; t += every) {
      sim.advance_to(milliseconds(t));
      // The value is always t + 1, so values rise with time and the order can be checked on them
      // alone. The last one is 1000 for steps of 1 ms and 996 for steps of 5 ms.
      sim.coalescer->offer(last = t + 1);
    }
    sim.advance_to(milliseconds(2000));
    ASSERT_FALSE(sim.delivered.empty());
    EXPECT_EQ(sim.delivered.front(), std::make_pair(milliseconds(0), 1))
        << "the first change waits for nothing";
    EXPECT_EQ(sim.delivered.back().second, last) << "the last change is lost";
    // 1000 / 16 is 62 whole intervals; the 2 leaves room for the delivery at time 0 and the one
    // after the flood ends, so at most 64.
    EXPECT_LE(sim.delivered.size(), 1000u / kInterval.count() + 2);
    for (size_t i = 1; i < sim.delivered.size(); ++i) {
      EXPECT_GT(sim.delivered[i].second, sim.delivered[i - 1].second)
          << "out of order at " << i;
      EXPECT_GE(sim.delivered[i].first - sim.delivered[i - 1].first, kInterval)
          << "two deliveries within one interval at " << i;
    }
    EXPECT_TRUE(sim.timers.empty()) << "a quiet coalescer keeps a timer";
  }
}

TEST(Coalescer, GoesAtOnceAfterAQuietIntervalAndNeverRepeatsItself) {
  struct Step {
    int at;     // ms
    int value;
  };
  struct Case {
    const char* why;
    std::vector<Step> steps;
    std::vector<int> delivered;
  };
  // In the undone case 2 waits from 5 ms and 1 replaces it at 10 ms; at 16 ms the waiting value
  // equals the one delivered, so nothing goes.
  const Case kCases[] = {
      {"spaced changes go at once", {{0, 1}, {20, 2}, {40, 3}}, {1, 2, 3}},
      {"the same state again is no change", {{0, 1}, {20, 1}, {40, 1}}, {1}},
      {"a change undone within the interval is none",
       {{0, 1}, {5, 2}, {10, 1}},
       {1}},
      {"the last of a burst goes at the interval's end",
       {{0, 1}, {3, 2}, {6, 3}, {9, 4}},
       {1, 4}},
      {"a state that returns after another went goes again",
       {{0, 1}, {20, 2}, {40, 1}},
       {1, 2, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    Sim sim;
    for (const Step& step : c.steps) {
      sim.advance_to(milliseconds(step.at));
      sim.coalescer->offer(step.value);
    }
    sim.advance_to(milliseconds(1000));
    EXPECT_EQ(sim.values(), c.delivered);
  }
  // A burst's end comes one interval after the change that went.
  Sim sim;
  sim.coalescer->offer(1);
  sim.advance_to(milliseconds(3));
  sim.coalescer->offer(2);
  // 15 ms is the last moment before the interval ends, so 2 must still be waiting here.
  sim.advance_to(milliseconds(15));
  EXPECT_EQ(sim.values(), std::vector<int>{1});
  sim.advance_to(milliseconds(16));
  EXPECT_EQ(sim.delivered.back(), std::make_pair(milliseconds(16), 2));
}

TEST(Coalescer, ATimerOutlivingItDoesNothing) {
  Sim sim;
  sim.coalescer->offer(1);
  // This value has to wait, so its task sits in sim.timers and is run after the reset; 2 must then
  // be dropped.
  sim.coalescer->offer(2);
  sim.coalescer.reset();  // the webview went
  sim.advance_to(milliseconds(100));
  EXPECT_EQ(sim.values(), std::vector<int>{1});
}

}  // namespace
}  // namespace nuve::shell
