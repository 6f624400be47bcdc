#ifndef NUVE_URL_URL_H_
#define NUVE_URL_URL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nuve::url {

// Why a parse failed. Every failure point of the parser maps to one kind.
enum class ParseError {
  kRelativeWithoutBase,
  kEmptyHost,
  kInvalidDomain,  // domain-to-ASCII failed
  kInvalidPort,
  kInvalidIpv4,
  kInvalidIpv6,
  kInvalidDomainCharacter,
  kTooLong,  // does not fit 32-bit offsets
};

// The user-facing text of `error`, e.g. "relative URL without a base".
std::string_view message(ParseError error);

// A parsed URL. Getters follow the names and forms of the URL Standard's API
// (`protocol` keeps its colon, `search` its "?", `hash` its "#", empty when
// the component is null or empty).
class Url {
 public:
  const std::string& href() const { return href_; }
  std::string_view protocol() const;  // "https:"
  std::string_view scheme() const;    // "https"
  std::string_view username() const;
  std::string_view password() const;
  std::string_view host() const;      // hostname plus ":" port when non-null
  std::string_view hostname() const;  // serialized host, "" when null
  std::string_view port() const;      // decimal, "" when null
  std::string_view pathname() const;
  std::string_view search() const;
  std::string_view hash() const;
  std::string origin() const;  // serialized origin, "null" when opaque

  std::optional<uint16_t> port_number() const;
  bool has_host() const;
  bool is_special() const;
  bool has_opaque_path() const;
  // An address of the web: scheme http or https.
  bool is_http_or_https() const;

  // Additions beyond the URL Standard's API.
  enum class HostType : uint8_t {
    kNone,
    kEmpty,
    kDomain,
    kIpv4,
    kIpv6,
    kOpaque
  };
  HostType host_type() const { return host_type_; }
  bool has_query() const { return query_start_ < fragment_start_; }
  bool has_fragment() const { return fragment_start_ < href_.size(); }
  // The serialization with "exclude fragment" set: href() up to the '#'.
  std::string_view href_without_fragment() const {
    return std::string_view(href_).substr(0, fragment_start_);
  }

  friend bool operator==(const Url& a, const Url& b) {
    return a.href_ == b.href_;
  }

 private:
  friend class Parser;
  // Offsets into `href_`; the serialization is the one stored form:
  //   scheme ":" ["//" [username [":" password] "@"] host [":" port]]
  //   ["/."] path ["?" query] ["#" fragment]
  // With a null host, every authority offset equals scheme_end_ + 1.
  std::string href_;
  uint32_t scheme_end_ = 0;      // index of ':'
  uint32_t username_end_ = 0;    // username starts at scheme_end_ + 3
  uint32_t host_start_ = 0;      // after '@' when there are credentials
  uint32_t host_end_ = 0;        // end of the hostname
  uint32_t port_end_ = 0;        // == host_end_ when the port is null
  uint32_t path_start_ = 0;      // after a "/." that keeps "//" off a host
  uint32_t query_start_ = 0;     // index of '?', or the end of the path
  uint32_t fragment_start_ = 0;  // index of '#', or href_.size()
  int32_t port_ = -1;
  HostType host_type_ = HostType::kNone;
  uint8_t scheme_type_ = 0;  // a private SchemeType of url.cc
  bool opaque_path_ = false;
};

// Either a URL or the reason it did not parse.
class ParseResult {
 public:
  ParseResult(Url url) : value_(std::move(url)) {}
  ParseResult(ParseError error) : value_(error) {}
  bool ok() const { return std::holds_alternative<Url>(value_); }
  explicit operator bool() const { return ok(); }
  const Url& value() const& { return std::get<Url>(value_); }
  Url&& value() && { return std::get<Url>(std::move(value_)); }
  const Url* operator->() const { return &std::get<Url>(value_); }
  ParseError error() const { return std::get<ParseError>(value_); }

 private:
  std::variant<Url, ParseError> value_;
};

// The URL Standard's basic URL parser with no state override. Any byte string
// is valid input: invalid UTF-8 is handled as U+FFFD where code points are
// needed.
ParseResult parse(std::string_view input, const Url* base = nullptr);

// True when `a` and `b` have the same origin (tuple origins compared by
// scheme, host and port; opaque origins are never equal).
bool same_origin(const Url& a, const Url& b);

// parse() with a lower size limit than 4 GB for the serialization, so tests
// reach the "too long" failure without allocating gigabytes.
ParseResult parse_with_limit_for_testing(std::string_view input,
                                         const Url* base, size_t max_href);

}  // namespace nuve::url

#endif  // NUVE_URL_URL_H_
