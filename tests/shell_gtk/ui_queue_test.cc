/*
 * Tests a task queue that runs its work on one bound thread through GLib's default context. Each
 * test creates a queue, binds it to the test thread, posts tasks and then drains the context by
 * hand, which makes the moment of running visible. Posting only queues, from whichever thread it
 * comes; close runs what is waiting and turns down later posts.
 */
#include "shell/gtk/ui_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace nuve::shell::gtk {
namespace {

// Runs what GLib's default context has ready, as the UI loop would.
void drain() {
  // FALSE means do not block, so this stops once nothing is ready and leaves timers that are not
  // yet due.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(UiQueue, RunsTasksLaterInOrder) {
  auto queue = UiQueue::create();
  queue->bind_to_current_thread();
  std::vector<int> ran;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(queue->post([&ran, i] { ran.push_back(i); }));
  }
  EXPECT_TRUE(ran.empty()) << "a task ran inline";
  drain();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(UiQueue, TaskPostedByATaskRunsAfterIt) {
  auto queue = UiQueue::create();
  queue->bind_to_current_thread();
  std::vector<std::string> ran;
  ASSERT_TRUE(queue->post([&] {
    ran.push_back("outer");
    // Posted while the outer task runs, this has to wait for it to return, hence "outer done"
    // comes before "inner".
    queue->post([&] { ran.push_back("inner"); });
    ran.push_back("outer done");
  }));
  drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "outer done", "inner"}));
}

TEST(UiQueue, PostsFromManyThreadsRunOnceEachInPostingOrder) {
  auto queue = UiQueue::create();
  queue->bind_to_current_thread();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::map<int, std::vector<int>> seen;  // touched on this thread only
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        EXPECT_FALSE(queue->on_ui_thread());
        // Captures t and i by value, as both change or end before the task runs. The map is only
        // touched when the task runs in drain, so it needs no lock.
        queue->post([&seen, t, i] { seen[t].push_back(i); });
      }
    });
  }
  // Joining first means all 8000 tasks (4 threads of 2000) are queued before the drain. Order is
  // checked within each thread only, since the threads may interleave freely.
  for (auto& thread : threads) thread.join();
  drain();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST(UiQueue, CloseRunsWhatIsQueuedAndRefusesTheRest) {
  auto queue = UiQueue::create();
  queue->bind_to_current_thread();
  std::vector<std::string> ran;
  // Starts as true so that the check below fails if the posting task never runs.
  bool late_post_accepted = true;
  queue->post([&] { ran.push_back("queued"); });
  queue->post([&] {
    ran.push_back("posting");
    late_post_accepted = queue->post([&] { ran.push_back("late"); });
  });
  // No drain comes before the check, so close itself must run the queued tasks before it returns.
  // A post made from one of them is already refused.
  queue->close();
  EXPECT_EQ(ran, (std::vector<std::string>{"queued", "posting"}));
  EXPECT_FALSE(late_post_accepted);
  EXPECT_FALSE(queue->post([] {}));
  drain();  // the idle source left behind finds nothing to run
  EXPECT_EQ(ran.size(), 2u);
}

TEST(UiQueue, DelayedTasksWaitTheirTimeAndAreDroppedAfterClose) {
  auto queue = UiQueue::create();
  queue->bind_to_current_thread();
  std::vector<std::string> ran;
  // Taken before the post, so the measured time cannot come out shorter than the real delay.
  const gint64 start = g_get_monotonic_time();
  gint64 ran_after_us = 0;
  ASSERT_TRUE(queue->post_after(std::chrono::milliseconds(30), [&] {
    ran.push_back("later");
    ran_after_us = g_get_monotonic_time() - start;
  }));
  ASSERT_TRUE(queue->post_after(std::chrono::milliseconds(5),
                                [&] { ran.push_back("sooner"); }));
  drain();
  EXPECT_TRUE(ran.empty()) << "a delayed task ran before its time";
  // TRUE lets the loop sleep until a timer is due; the one second limit ends the wait if tasks
  // fail to arrive.
  while (ran.size() < 2 && g_get_monotonic_time() - start < G_USEC_PER_SEC)
    g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(ran, (std::vector<std::string>{"sooner", "later"}));
  // The clock counts microseconds, so this is 30 ms. There is no upper bound, as a busy machine
  // may run the timer late.
  EXPECT_GE(ran_after_us, 30 * 1000);

  // A timer whose time comes after the loop ended runs nothing.
  ASSERT_TRUE(queue->post_after(std::chrono::milliseconds(1),
                                [&] { ran.push_back("too late"); }));
  queue->close();
  EXPECT_FALSE(queue->post_after(std::chrono::milliseconds(1), [] {}));
  // Sleeps 5 ms, past the 1 ms timer, so the drain meets a timer that is due and not one still
  // waiting.
  g_usleep(5000);
  drain();
  EXPECT_EQ(ran.size(), 2u);
}

TEST(UiQueue, KnowsItsThread) {
  auto queue = UiQueue::create();
  EXPECT_FALSE(queue->on_ui_thread()) << "no thread bound yet";
  queue->bind_to_current_thread();
  EXPECT_TRUE(queue->on_ui_thread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = queue->on_ui_thread(); }).join();
  EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace nuve::shell::gtk
