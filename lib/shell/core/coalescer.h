#ifndef NUVE_SHELL_CORE_COALESCER_H_
#define NUVE_SHELL_CORE_COALESCER_H_

#include "private.h"  // first: only the shell library may include core/

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace nuve::shell {

// Passes on the newest of a stream of values, at most once per interval and
// never the same value twice in a row. A value that comes after a quiet
// interval goes at once; values that come sooner wait for the interval's
// end, when only the last of them goes. So a flood costs one delivery per
// interval, the order of what goes is the order of what came, and the last
// value always arrives. Single-threaded: `schedule` must run its task on
// the thread that offers.
template <class T>
class Coalescer : public std::enable_shared_from_this<Coalescer<T>> {
 public:
  // Runs the task once the delay has passed.
  using Schedule =
      std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  using Deliver = std::function<void(const T&)>;

  // Shared: a scheduled task holds it weakly, and does nothing once it is
  // gone.
  static std::shared_ptr<Coalescer> create(std::chrono::milliseconds interval,
                                           Schedule schedule,
                                           Deliver deliver) {
    return std::shared_ptr<Coalescer>(
        new Coalescer(interval, std::move(schedule), std::move(deliver)));
  }

  void offer(T value) {
    if (waiting_) {
      pending_ = std::move(value);
      return;
    }
    if (last_ != value) pass_on(std::move(value));
  }

 private:
  Coalescer(std::chrono::milliseconds interval, Schedule schedule,
            Deliver deliver)
      : interval_(interval),
        schedule_(std::move(schedule)),
        deliver_(std::move(deliver)) {}

  void pass_on(T value) {
    last_ = std::move(value);
    waiting_ = true;
    schedule_(interval_, [weak = this->weak_from_this()] {
      if (auto self = weak.lock()) self->interval_ended();
    });
    deliver_(*last_);
  }

  void interval_ended() {
    waiting_ = false;
    std::optional<T> next = std::exchange(pending_, std::nullopt);
    // A change that came and went within the interval is no change.
    if (next && last_ != next) pass_on(std::move(*next));
  }

  const std::chrono::milliseconds interval_;
  const Schedule schedule_;
  const Deliver deliver_;
  std::optional<T> last_;     // what went last
  std::optional<T> pending_;  // the newest that came while waiting
  bool waiting_ = false;      // an interval is running
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_CORE_COALESCER_H_
