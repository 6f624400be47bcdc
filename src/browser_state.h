#ifndef NUVE_DESKTOP_BROWSER_STATE_H_
#define NUVE_DESKTOP_BROWSER_STATE_H_

#include <mutex>

namespace nuve {

// The in-app browser's webview.
inline constexpr char kBrowserLabel[] = "browser";

// What the main page last asked of the in-app browser. Shared by the
// commands (any thread) and the layout; every access is one short critical
// section that calls nothing.
class Browser {
 public:
  struct Snapshot {
    double top = 0;
    bool open = false;
  };

  // The layout's read: both fields from one critical section.
  Snapshot read() const {
    std::lock_guard lock(mu_);
    return {top_, open_};
  }
  // An open stores `top` exactly as the page sent it; the layout clamps.
  void open(double top) {
    std::lock_guard lock(mu_);
    top_ = top;
    open_ = true;
  }
  void close() {
    std::lock_guard lock(mu_);
    open_ = false;
  }

 private:
  mutable std::mutex mu_;  // guards top_ and open_, nothing else
  double top_ = 110.0;
  bool open_ = false;
};

}  // namespace nuve

#endif  // NUVE_DESKTOP_BROWSER_STATE_H_
