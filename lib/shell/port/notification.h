#ifndef NUVE_SHELL_PORT_NOTIFICATION_H_
#define NUVE_SHELL_PORT_NOTIFICATION_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a page's notification becomes on the desktop's notification
// service, and how many a page may show: the parts of showing one that do
// not depend on the platform.

namespace nuve::shell {

// A page's notification as the engine gives it: untrusted text.
struct PageNotification {
  std::string title;
  std::string body;
  std::string tag;  // "" for none
};

// What the desktop is asked to show, under the application's identity.
struct DesktopNotification {
  std::string app_name;       // the product's name
  std::string app_icon;       // an icon name of the desktop's icon theme
  std::string desktop_entry;  // the desktop entry's name without ".desktop"
  std::string summary;        // plain text
  std::string body;           // markup-escaped text, lines kept
  // The desktop's id of the notification this one replaces (same tag), or
  // 0 for a new one.
  uint32_t replaces_id = 0;
  // Action keys and labels, in pairs: "default" is a click on the
  // notification itself.
  std::vector<std::string> actions;
};

// The most of a title or body that reaches the desktop, in bytes of UTF-8;
// longer text is cut at a character and ends in "…". Desktops show a line
// or two of a title and a few lines of a body.
inline constexpr size_t kMaxSummaryBytes = 200;
inline constexpr size_t kMaxBodyBytes = 2000;

// `text` as valid UTF-8 without control characters: bytes that are no
// UTF-8 become U+FFFD, tabs become spaces, line breaks are kept only when
// `lines` (else they become spaces), other C0/C1 controls and DEL are
// dropped; then cut to `max_bytes` as above.
std::string clean_notification_text(std::string_view text, size_t max_bytes,
                                    bool lines);

// `text` with &, < and > written as entities: the desktop reads a body as
// markup, where a page's "<a href>" would become a link of the desktop's.
std::string escape_body_markup(std::string_view text);

// The request for `page` from the application `product_name` with the
// desktop id (and icon name) `identifier`.
DesktopNotification desktop_notification(const PageNotification& page,
                                         std::string_view product_name,
                                         std::string_view identifier,
                                         uint32_t replaces_id);

// How many notifications reach the desktop: a burst of `kBurst`, then one
// a second. What comes beyond is refused (the page's notification is
// closed) rather than queued: a page sending thousands in a loop must not
// keep the desktop busy for hours, and old news shown late helps nobody.
class NotificationBudget {
 public:
  static constexpr double kBurst = 5;
  static constexpr double kPerSecond = 1;

  // Whether one more may go at `now_us` (a monotonic clock, microseconds).
  bool take(int64_t now_us);

 private:
  double tokens_ = kBurst;
  int64_t last_us_ = 0;
  bool started_ = false;
};

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_NOTIFICATION_H_
