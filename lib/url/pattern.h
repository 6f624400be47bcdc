#ifndef NUVE_URL_PATTERN_H_
#define NUVE_URL_PATTERN_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "url/url.h"

namespace nuve::url {

// The eight components a URL pattern matches, in URL order.
enum class Component {
  kProtocol,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
};
inline constexpr std::size_t kComponentCount = 8;

class UrlPatternResult;

// A URL pattern of the URL Pattern Standard, built from a constructor string
// such as "https://example.com/*" with no base URL and default options.
//
// Supported syntax: fixed text (with backslash escapes), `*` full wildcards,
// `:name` segment wildcards, `{...}` groups without a modifier, and the
// regexp groups "(.*)" and "([^<delimiter>]+?)" that the standard treats as
// `*` and `:name`. Other regexp groups and the modifiers `?`, `*`, `+` after
// a group are rejected at compile time, never half-supported.
//
// Components the string does not give follow the standard: username,
// password, and the components after the last one given are "*"; a hostname
// given without a port makes the port "" (the default port only).
class UrlPattern {
 public:
  // Parses and compiles `constructor_string`. Fails, with a message, on what
  // the standard rejects and on the unsupported syntax above.
  static UrlPatternResult compile(std::string_view constructor_string);

  // True when every component of `url`, as our parser serialises it, matches.
  // Linear in the length of each component times the pattern's size.
  bool test(const Url& url) const;
  // Parses `input` first; a string that does not parse never matches.
  bool test(std::string_view input) const;

  // The normalised pattern string of one component, e.g. "/*" for the
  // pathname of "https://example.com/*".
  std::string_view component(Component which) const;

 private:
  friend class UrlPatternCompiler;

  // One step of a compiled component: fixed text or a wildcard.
  struct Element {
    enum class Kind {
      kText,     // exactly `text`
      kAny,      // `*`: any run, possibly empty, without a line break
      kSegment,  // `:name`: a non-empty run without `delimiter`
    };
    Kind kind;
    std::string text;
    char delimiter = 0;  // 0: nothing ends a segment
  };
  struct Matcher {
    std::string pattern;            // normalised pattern string
    std::vector<Element> elements;  // what the pattern string compiles to
    bool matches(std::string_view input) const;
  };

  std::array<Matcher, kComponentCount> components_;
};

// Either a compiled pattern or the reason it was refused.
class UrlPatternResult {
 public:
  UrlPatternResult(UrlPattern pattern) : value_(std::move(pattern)) {}
  static UrlPatternResult failure(std::string message) {
    UrlPatternResult result{UrlPattern{}};
    result.value_ = Error{std::move(message)};
    return result;
  }
  bool ok() const { return std::holds_alternative<UrlPattern>(value_); }
  explicit operator bool() const { return ok(); }
  const UrlPattern& value() const& { return std::get<UrlPattern>(value_); }
  UrlPattern&& value() && { return std::get<UrlPattern>(std::move(value_)); }
  const UrlPattern* operator->() const { return &std::get<UrlPattern>(value_); }
  const std::string& error() const { return std::get<Error>(value_).message; }

 private:
  struct Error {
    std::string message;
  };
  std::variant<UrlPattern, Error> value_;
};

}  // namespace nuve::url

#endif  // NUVE_URL_PATTERN_H_
