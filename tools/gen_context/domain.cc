#include "domain.h"

#include <algorithm>

#include "settings.h"
#include "url/url.h"

namespace nuve::gen_context {
namespace {

constexpr std::string_view kDomainPlaceholder = "${domain}";

// A domain is pasted into URLs, URL patterns and generated source, so only
// plain lower-case DNS names pass: labels of [a-z0-9-], 1 to 63 characters,
// not starting or ending with '-', 253 characters in all. The last label
// must not read as a number, which would make the host an IPv4 address.
bool is_plain_domain(std::string_view domain) {
  if (domain.empty() || domain.size() > 253) return false;
  std::string_view last;
  while (true) {
    const size_t dot = domain.find('.');
    const std::string_view label = domain.substr(0, dot);
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!is_lower_alnum(c) && c != '-') return false;
    }
    last = label;
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
  }
  const bool all_digits = std::all_of(
      last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool hex_number =
      last.starts_with("0x") &&
      std::all_of(last.begin() + 2, last.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      });
  return !all_digits && !hex_number;
}

// IDNA decides what an "xn--" label means; a host must come out of the URL
// parser exactly as given.
bool parses_as_itself(std::string_view host) {
  const nuve::url::ParseResult site =
      nuve::url::parse("https://" + std::string(host) + "/");
  return site && site->hostname() == host;
}

}  // namespace

bool is_plain_host(std::string_view host) {
  return is_plain_domain(host) && parses_as_itself(host);
}

void check_domain(const std::string& domain, const std::string& setting) {
  if (!is_plain_domain(domain)) {
    fail(setting, "\"" + domain + "\" is not a plain lower-case DNS name");
  }
  if (!parses_as_itself(domain)) {
    fail(setting, "\"" + domain + "\" is not a valid host name");
  }
}

std::string substitute_domain(std::string text, std::string_view domain,
                              const Where& where) {
  for (size_t at = text.find(kDomainPlaceholder); at != std::string::npos;
       at = text.find(kDomainPlaceholder, at + domain.size())) {
    text.replace(at, kDomainPlaceholder.size(), domain);
  }
  if (text.find("${") != std::string::npos) {
    fail(where, "unknown placeholder in \"" + text + "\"");
  }
  return text;
}

}  // namespace nuve::gen_context
