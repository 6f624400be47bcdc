/*
 * Turns a page's title and body into a desktop request and limits how often one may be sent. Text
 * is decoded one UTF-8 sequence at a time, filtered and cut, and the body is then escaped as
 * markup. The rate limit is separate: it keeps its own state between calls and looks only at the
 * time.
 */
#include "shell/port/notification.h"

#include <algorithm>

namespace nuve::shell {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026

// The length of the UTF-8 sequence at the front of `text` and its code
// point, or 0 when it is no well-formed sequence (overlong forms,
// surrogates and values past U+10FFFF included).
size_t sequence_at(std::string_view text, uint32_t& code) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // Reads the first byte unchecked, so `text` must not be empty; the loop in
  // clean_notification_text sees to that.
  const uint8_t lead = byte(0);
  size_t length = 0;
  // The smallest code point that needs this length. The bytes C0 80 decode to 0, which is below
  // 0x80, and so are refused as overlong.
  uint32_t min = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop, so a sequence broken off at the end of the text is not read past.
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

std::string clean_notification_text(std::string_view text, size_t max_bytes,
                                    bool lines) {
  std::string clean;
  clean.reserve(std::min(text.size(), max_bytes) + kEllipsis.size());
  // Where the text may be cut with room for the ellipsis: after the last
  // character that ends within max_bytes - its length.
  size_t cut = 0;
  // With a limit of 10 bytes the budget is 7. Eleven ASCII letters overflow at the last one, fall
  // back to the first 7 and gain the 3-byte ellipsis, while ten letters stay whole.
  const size_t budget =
      max_bytes >= kEllipsis.size() ? max_bytes - kEllipsis.size() : 0;
  while (!text.empty()) {
    uint32_t code = 0;
    size_t length = sequence_at(text, code);
    std::string_view piece = text.substr(0, length);
    if (length == 0) {
      // Only one byte is skipped, so a good character right after a broken lead byte survives.
      length = 1;
      piece = kReplacement;
    } else if (code == '\n' && lines) {
      // kept
    } else if (code == '\t' || code == '\n' || code == '\r') {
      // Each of these becomes its own space, so "\r\n" gives two when `lines` is false.
      piece = " ";
    } else if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) {
      piece = {};
    }
    text.remove_prefix(length);
    if (clean.size() + piece.size() > max_bytes) {
      clean.resize(cut);
      clean += kEllipsis;
      return clean;
    }
    clean += piece;
    if (clean.size() <= budget) cut = clean.size();
  }
  return clean;
}

// One pass over the input, so the "&" of an entity just written is not escaped again. Quotes stay
// as they are.
std::string escape_body_markup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

DesktopNotification desktop_notification(const PageNotification& page,
                                         std::string_view product_name,
                                         std::string_view identifier,
                                         uint32_t replaces_id) {
  DesktopNotification desktop;
  desktop.app_name = std::string(product_name);
  desktop.app_icon = std::string(identifier);
  desktop.desktop_entry = std::string(identifier);
  desktop.summary = clean_notification_text(page.title, kMaxSummaryBytes,
                                            /*lines=*/false);
  // Cut before escaping: an entity is never cut in half.
  desktop.body = escape_body_markup(
      clean_notification_text(page.body, kMaxBodyBytes, /*lines=*/true));
  desktop.replaces_id = replaces_id;
  desktop.actions = {"default", "Open"};
  return desktop;
}

bool NotificationBudget::take(int64_t now_us) {
  // Tokens refill in fractions. After a burst of five at one instant, a call 0.5 s later finds 0.5
  // and is refused; that half stays, so 0.6 s after that there is enough for one more.
  if (started_ && now_us > last_us_) {
    tokens_ = std::min(
        kBurst, tokens_ + static_cast<double>(now_us - last_us_) * 1e-6 *
                              kPerSecond);
  }
  // A time earlier than the last leaves the mark alone, otherwise the same span would be credited
  // twice.
  if (!started_ || now_us > last_us_) last_us_ = now_us;
  started_ = true;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

}  // namespace nuve::shell
