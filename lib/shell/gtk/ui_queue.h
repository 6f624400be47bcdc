#ifndef NUVE_SHELL_GTK_UI_QUEUE_H_
#define NUVE_SHELL_GTK_UI_QUEUE_H_

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace nuve::shell::gtk {

// Hands tasks to the thread that runs GLib's default main context, in the
// order they were posted. Every accepted task runs exactly once: while the
// loop runs, from an idle source; the ones still queued when the loop ends,
// from close(). After close() nothing more is accepted.
class UiQueue : public std::enable_shared_from_this<UiQueue> {
 public:
  static std::shared_ptr<UiQueue> create();

  // Makes the calling thread the UI thread.
  void bind_to_current_thread();
  bool on_ui_thread() const;

  // Any thread. Never runs `task` inline; false once the queue is closed.
  bool post(std::function<void()> task);
  // Any thread: posts `task` once `delay` has passed (a timeout source of
  // the default main context). Dropped if the queue is closed by then.
  bool post_after(std::chrono::milliseconds delay, std::function<void()> task);

  // UI thread, after the loop has ended: refuses further posts and runs what
  // is still queued.
  void close();

 private:
  UiQueue() = default;
  static int dispatch(void* data) noexcept;
  void run_batch();

  std::atomic<std::thread::id> ui_thread_{};
  std::mutex mu_;  // guards tasks_, scheduled_ and closed_
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;  // an idle source is attached and not yet run
  bool closed_ = false;
};

// Runs `task`, turning an escaping exception into a fatal stop: nothing may
// unwind through GLib's C frames.
void run_guarded(const char* where, const std::function<void()>& task) noexcept;

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_UI_QUEUE_H_
