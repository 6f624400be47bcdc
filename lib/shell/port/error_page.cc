/*
 * Turns a failed load into a self-contained HTML page with a heading, an explanation and, where
 * they apply, the address, a detail and a retry link. The heading and explanation are composed as
 * raw text, and the page builder escapes each piece once as it goes in. The escaper in turn leans
 * on a strict UTF-8 check, so the finished page is valid UTF-8 even when the address or detail is
 * not.
 */
#include "shell/port/error_page.h"

#include "url/url.h"

namespace nuve::shell {

namespace {

// The length of the UTF-8 sequence starting at `text[i]`, or 0 when it is
// not one (overlong forms, surrogates and values past U+10FFFF included).
size_t utf8_length(std::string_view text, size_t i) {
  // Reads without a bounds check: byte(0) needs `i` inside `text`, and later bytes may be read
  // only after the length test below.
  const auto byte = [&](size_t k) {
    return static_cast<unsigned char>(text[i + k]);
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // These limits apply to the second byte only; some lead bytes narrow them, while later bytes
  // take the full 0x80 to 0xbf.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  // Leads 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // After 0xe0, a second byte below 0xa0 would encode a value under U+0800, which fits in two
    // bytes.
    if (lead == 0xe0) low = 0xa0;
    // After 0xed, second bytes from 0xa0 up would encode the surrogates, U+D800 to U+DFFF.
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    // After 0xf0, a second byte below 0x90 would encode a value under U+10000, which fits in three
    // bytes.
    if (lead == 0xf0) low = 0x90;
    // After 0xf4, a second byte above 0x8f would go past U+10FFFF.
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, and this test is what makes the
  // reads below stay in bounds.
  if (i + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xbf) return 0;
  }
  return length;
}

// The host the address names, for the text; the address itself when it
// names none.
std::string host_of(const std::string& address) {
  auto parsed = url::parse(address);
  if (parsed && !parsed->hostname().empty())
    return std::string(parsed->hostname());
  // The result is raw text, possibly the whole unparsed address, so it must be escaped before it
  // goes into HTML.
  return address.empty() ? "the page" : address;
}

std::string explanation(LoadFailure kind, std::string_view product) {
  const std::string name(product);
  switch (kind) {
    case LoadFailure::kOffline:
      return "This computer is not connected to a network. " + name +
             " tries again when the connection is back.";
    case LoadFailure::kNameNotResolved:
      return "The name could not be looked up: the address may be wrong, or "
             "the network may be down. " +
             name + " tries again when the network comes back.";
    case LoadFailure::kRefused:
      return "The site, or the network on the way to it, did not take the "
             "connection. It may be down for a moment.";
    case LoadFailure::kTimedOut:
      return "The site did not answer in time. It may be busy, or the "
             "network may be slow.";
    case LoadFailure::kInsecure:
      return name +
             " does not show a page whose certificate it cannot trust, and "
             "there is no way around this: someone may be pretending to be "
             "the site.";
    case LoadFailure::kCrashed:
      return "The page stopped working and was closed. Reload it to carry "
             "on; if this keeps happening, come back to it later.";
    case LoadFailure::kOutOfMemory:
      return name +
             " closed the page because it was using too much of this "
             "computer's memory. Reload it to carry on; closing other "
             "programs may help.";
    case LoadFailure::kOther:
      break;
  }
  return "The connection to the site failed: the site, or the network on "
         "the way to it, may be down for a moment.";
}

// Escaping keeps an address inside its attribute but does not limit its scheme; this test does, so
// an address that fails to parse or has another scheme gets no retry link.
bool retryable_by_link(const std::string& address) {
  auto parsed = url::parse(address);
  return parsed && parsed->is_http_or_https();
}

}  // namespace

// Both kinds of quote are escaped, so the result fits element text and quoted attribute values
// alike. Apply it once only: a second pass would turn "&amp;" into "&amp;amp;".
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8_length(text, i);
    if (length == 0) {
      out += "\xef\xbf\xbd";
      // Only one byte is skipped, so a good character after a bad byte survives: 0xe2 followed by
      // "A" gives U+FFFD and then "A".
      ++i;
      continue;
    }
    // Every byte of a multi-byte sequence is 0x80 or above, so none can be a character that needs
    // escaping.
    if (length > 1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // NUL passes the UTF-8 check as a one-byte character but is not allowed in HTML text, so it
      // gets the same U+FFFD as a bad byte.
      case '\0': out += "\xef\xbf\xbd"; break;
      default: out += c;
    }
  }
  return out;
}

// Returns unescaped text, which may hold the failed address itself; a caller putting it into
// markup has to escape it.
std::string error_heading(const FailedLoad& failed) {
  const std::string host = host_of(failed.url);
  switch (failed.kind) {
    case LoadFailure::kOffline:
      return "You are offline";
    case LoadFailure::kNameNotResolved:
      return host + " could not be found";
    case LoadFailure::kRefused:
      return host + " refused to connect";
    case LoadFailure::kTimedOut:
      return host + " took too long to answer";
    case LoadFailure::kInsecure:
      return "The connection to " + host + " is not secure";
    case LoadFailure::kCrashed:
      return host + " stopped working";
    case LoadFailure::kOutOfMemory:
      return host + " ran out of memory";
    case LoadFailure::kOther:
      break;
  }
  return host + " could not be reached";
}

std::string_view retry_label(LoadFailure kind) {
  return kind == LoadFailure::kCrashed || kind == LoadFailure::kOutOfMemory
             ? "Reload"
             : "Try again";
}

std::string error_page_html(const FailedLoad& failed, std::string_view product) {
  // Escaped once here because it is used twice, in the title and in the h1.
  const std::string heading = escape_html(error_heading(failed));
  const std::string address = escape_html(failed.url);
  std::string page =
      "<!doctype html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      // Nothing runs and nothing loads here, whatever the text holds.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
      "'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action "
      "'none'\">\n"
      "<meta name=\"color-scheme\" content=\"dark light\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n"
      "<title>" +
      heading +
      "</title>\n"
      "<style>\n"
      "html,body{margin:0;height:100%;background:#0a0a0b;color:#c4b5fd;"
      "font-family:system-ui,sans-serif}\n"
      "body{display:flex;align-items:center;justify-content:center}\n"
      "main{max-width:34em;padding:2em;text-align:center}\n"
      "h1{font-size:1.6em;font-weight:600;margin:0 0 .8em;"
      "overflow-wrap:anywhere}\n"
      "p{margin:0 0 1em;line-height:1.5;color:#a89bd9}\n"
      ".address,.detail{font-size:.85em;color:#7c70b0;"
      "overflow-wrap:anywhere}\n"
      "a.retry{display:inline-block;margin-top:1.2em;padding:.7em 2em;"
      "border-radius:.5em;background:#c4b5fd;color:#0a0a0b;"
      "text-decoration:none;font-weight:600}\n"
      "a.retry:focus,a.retry:hover{background:#ddd6fe}\n"
      // The same look in light colours when the desktop is light.
      "@media (prefers-color-scheme: light){\n"
      "html,body{background:#f7f5ff;color:#4c1d95}\n"
      "p{color:#5b4a99}\n"
      ".address,.detail{color:#7566ad}\n"
      "a.retry{background:#6d28d9;color:#ffffff}\n"
      "a.retry:focus,a.retry:hover{background:#5b21b6}\n"
      "}\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<main>\n"
      "<h1>" +
      heading + "</h1>\n<p>" +
      escape_html(explanation(failed.kind, product)) + "</p>\n";
  // `address` is already escaped, unlike `failed.detail` below, which is escaped where it is
  // added.
  if (!address.empty()) page += "<p class=\"address\">" + address + "</p>\n";
  if (!failed.detail.empty())
    page += "<p class=\"detail\">" + escape_html(failed.detail) + "</p>\n";
  // A plain link: it needs no script and no bridge, and following it is an
  // ordinary navigation to the address.
  if (retryable_by_link(failed.url))
    page += "<a class=\"retry\" href=\"" + address + "\">" +
            std::string(retry_label(failed.kind)) + "</a>\n";
  page +=
      "</main>\n"
      "</body>\n"
      "</html>\n";
  return page;
}

}  // namespace nuve::shell
