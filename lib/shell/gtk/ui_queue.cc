#include "shell/gtk/ui_queue.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "shell/fatal.h"

namespace nuve::shell::gtk {

namespace {

// What an idle source holds: the queue stays alive while a source for it is
// attached, even if the backend that made it is gone.
using QueueRef = std::shared_ptr<UiQueue>;

void delete_queue_ref(void* data) noexcept {
  delete static_cast<QueueRef*>(data);
}

}  // namespace

std::shared_ptr<UiQueue> UiQueue::create() {
  return std::shared_ptr<UiQueue>(new UiQueue());
}

void UiQueue::bind_to_current_thread() {
  ui_thread_.store(std::this_thread::get_id());
}

bool UiQueue::on_ui_thread() const {
  return ui_thread_.load() == std::this_thread::get_id();
}

bool UiQueue::post(std::function<void()> task) {
  bool attach = false;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
    attach = !std::exchange(scheduled_, true);
  }
  if (attach) {
    // Default priority, not idle priority: a worker waiting for an answer
    // must not wait behind redraws.
    g_idle_add_full(G_PRIORITY_DEFAULT, &UiQueue::dispatch,
                    new QueueRef(shared_from_this()), &delete_queue_ref);
  }
  return true;
}

namespace {

// What a timeout source holds: the task, and the queue only weakly, so a
// timer pending at the end keeps nothing alive.
struct Delayed {
  std::weak_ptr<UiQueue> queue;
  std::function<void()> task;
};

int post_delayed(void* data) noexcept {
  auto* delayed = static_cast<Delayed*>(data);
  if (auto queue = delayed->queue.lock()) {
    (void)queue->post(std::move(delayed->task));
  }
  return G_SOURCE_REMOVE;
}

void delete_delayed(void* data) noexcept { delete static_cast<Delayed*>(data); }

}  // namespace

bool UiQueue::post_after(std::chrono::milliseconds delay,
                         std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
  }
  const auto ms = static_cast<unsigned>(std::max<int64_t>(0, delay.count()));
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &post_delayed,
                     new Delayed{weak_from_this(), std::move(task)},
                     &delete_delayed);
  return true;
}

int UiQueue::dispatch(void* data) noexcept {
  (*static_cast<QueueRef*>(data))->run_batch();
  return G_SOURCE_REMOVE;
}

void UiQueue::run_batch() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(tasks_);
    scheduled_ = false;
  }
  for (auto& task : batch) run_guarded("UI task", task);
}

void UiQueue::close() {
  std::deque<std::function<void()>> rest;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    rest.swap(tasks_);
  }
  for (auto& task : rest) run_guarded("UI task", task);
}

void run_guarded(const char* where,
                 const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    fatal(std::string("exception escaped a ") + where + ": " + e.what());
  } catch (...) {
    fatal(std::string("exception escaped a ") + where);
  }
}

}  // namespace nuve::shell::gtk
