#include "url/url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace nuve::url {
namespace {

using namespace std::string_literals;

struct FailureCase {
  std::string_view input;
  std::string_view base;  // "" for none
  ParseError error;
  std::string_view text;
};

// At least one input for every failure kind and its text.
constexpr FailureCase kFailures[] = {
    {"index.html", "", ParseError::kRelativeWithoutBase,
     "relative URL without a base"},
    {"/images/logo.png", "", ParseError::kRelativeWithoutBase,
     "relative URL without a base"},
    {"page", "mailto:someone@example.test", ParseError::kRelativeWithoutBase,
     "relative URL without a base"},
    {"http://", "", ParseError::kEmptyHost, "empty host"},
    {"https://user:pw@/path", "", ParseError::kEmptyHost, "empty host"},
    {"sc://:8080/", "", ParseError::kEmptyHost, "empty host"},
    {"https://xn--a/", "", ParseError::kInvalidDomain,
     "invalid international domain name"},
    {"https://\xC2\xAD/", "", ParseError::kInvalidDomain,
     "invalid international domain name"},  // maps to nothing
    {"https://exa\xFFmple.test/", "", ParseError::kInvalidDomain,
     "invalid international domain name"},  // invalid UTF-8
    {"http://example.test:65536/", "", ParseError::kInvalidPort,
     "invalid port number"},
    {"http://example.test:8o/", "", ParseError::kInvalidPort,
     "invalid port number"},
    {"http://1.2.3.256/", "", ParseError::kInvalidIpv4, "invalid IPv4 address"},
    {"http://1.2.3.4.5/", "", ParseError::kInvalidIpv4, "invalid IPv4 address"},
    {"http://example.09/", "", ParseError::kInvalidIpv4,
     "invalid IPv4 address"},
    {"http://[::1/", "", ParseError::kInvalidIpv6, "invalid IPv6 address"},
    {"http://[1:2:3:4:5:6:7:8:9]/", "", ParseError::kInvalidIpv6,
     "invalid IPv6 address"},
    {"http://[::1.2.3.256]/", "", ParseError::kInvalidIpv6,
     "invalid IPv6 address"},
    {"http://exa mple.test/", "", ParseError::kInvalidDomainCharacter,
     "invalid domain character"},
    {"http://exa%25mple.test/", "", ParseError::kInvalidDomainCharacter,
     "invalid domain character"},
    {"sc://a<b/", "", ParseError::kInvalidDomainCharacter,
     "invalid domain character"},
};

TEST(UrlFailure, EachKindHasItsText) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(std::string(c.input));
    std::optional<ParseResult> base;
    if (!c.base.empty()) {
      base.emplace(parse(c.base));
      ASSERT_TRUE(base->ok());
    }
    const ParseResult got = parse(c.input, base ? &base->value() : nullptr);
    ASSERT_FALSE(got.ok()) << got->href();
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(message(got.error()), c.text);
  }
}

TEST(UrlFailure, TooLongForOffsets) {
  // The real limit is 4 GB; the same check runs with a small limit here.
  const std::string input = "https://example.test/" + std::string(100, 'a');
  const ParseResult got = parse_with_limit_for_testing(input, nullptr, 64);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), ParseError::kTooLong);
  EXPECT_EQ(message(got.error()), "URLs more than 4 GB are not supported");
  EXPECT_TRUE(parse_with_limit_for_testing(input, nullptr, input.size()));
}

TEST(UrlApi, ComponentsOfAFullUrl) {
  const ParseResult got =
      parse("HTTPS://us%65r:p@ss@WWW.Example.TEST:8443/a/./b/../c?q=1 2#f g");
  ASSERT_TRUE(got);
  const Url& url = got.value();
  EXPECT_EQ(url.href(),
            "https://us%65r:p%40ss@www.example.test:8443/a/c?q=1%202#f%20g");
  EXPECT_EQ(url.protocol(), "https:");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.username(), "us%65r");
  EXPECT_EQ(url.password(), "p%40ss");
  EXPECT_EQ(url.host(), "www.example.test:8443");
  EXPECT_EQ(url.hostname(), "www.example.test");
  EXPECT_EQ(url.port(), "8443");
  EXPECT_EQ(url.port_number(), 8443);
  EXPECT_EQ(url.pathname(), "/a/c");
  EXPECT_EQ(url.search(), "?q=1%202");
  EXPECT_EQ(url.hash(), "#f%20g");
  EXPECT_EQ(url.origin(), "https://www.example.test:8443");
  EXPECT_EQ(url.href_without_fragment(),
            "https://us%65r:p%40ss@www.example.test:8443/a/c?q=1%202");
  EXPECT_EQ(url.host_type(), Url::HostType::kDomain);
  EXPECT_TRUE(url.is_special());
  EXPECT_TRUE(url.has_host());
  EXPECT_FALSE(url.has_opaque_path());
}

TEST(UrlApi, NullAndEmptyComponentsDiffer) {
  // Getters give "" for both; the href and the has_* helpers keep them apart.
  const ParseResult empty = parse("https://example.test/?#");
  const ParseResult null = parse("https://example.test/");
  ASSERT_TRUE(empty && null);
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");
  EXPECT_TRUE(empty->has_query());
  EXPECT_TRUE(empty->has_fragment());
  EXPECT_FALSE(null->has_query());
  EXPECT_FALSE(null->has_fragment());
  EXPECT_NE(empty.value(), null.value());
  // A relative reference keeps the base's empty query.
  const ParseResult again = parse("", &empty.value());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), "https://example.test/?");

  const ParseResult default_port = parse("https://example.test:443/");
  ASSERT_TRUE(default_port);
  EXPECT_EQ(default_port->port_number(), std::nullopt);
  EXPECT_EQ(default_port->host(), "example.test");
}

TEST(UrlApi, HostTypes) {
  struct Case {
    std::string_view input;
    Url::HostType type;
    std::string_view hostname;
  } const cases[] = {
      {"http://example.test/", Url::HostType::kDomain, "example.test"},
      {"http://0x7f.1/", Url::HostType::kIpv4, "127.0.0.1"},
      {"http://[0:0::1]/", Url::HostType::kIpv6, "[::1]"},
      {"sc://h%C3%A9/", Url::HostType::kOpaque, "h%C3%A9"},
      {"file:///etc/hosts", Url::HostType::kEmpty, ""},
      {"file://localhost/etc", Url::HostType::kEmpty, ""},
      {"mailto:a@b.test", Url::HostType::kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const ParseResult got = parse(c.input);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->host_type(), c.type);
    EXPECT_EQ(got->hostname(), c.hostname);
    EXPECT_EQ(got->has_host(), c.type != Url::HostType::kNone);
  }
}

TEST(UrlApi, SameOrigin) {
  struct Case {
    std::string_view a, b;
    bool same;
    std::string_view why;
  } const cases[] = {
      {"https://example.test/a", "https://example.test:443/b?c", true,
       "default port is the null port"},
      {"https://example.test/", "http://example.test/", false, "scheme"},
      {"https://example.test/", "https://example.test:8443/", false, "port"},
      {"https://example.test/", "https://www.example.test/", false, "host"},
      {"https://EXAMPLE.test/", "https://example.test/", true, "case"},
      {"blob:https://example.test/uuid", "https://example.test/", true,
       "blob takes its inner URL's origin"},
      {"blob:ftp://example.test/", "ftp://example.test/", false,
       "blob of a non-http URL is opaque"},
      {"file:///a", "file:///a", false, "file origins are opaque"},
      {"data:text/plain,x", "data:text/plain,x", false, "opaque"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ParseResult a = parse(c.a), b = parse(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(same_origin(a.value(), b.value()), c.same);
    EXPECT_EQ(same_origin(b.value(), a.value()), c.same);
  }
}

// Byte strings that are not clean text: each must parse to the given href
// (or fail with the given kind) without reading past the input.
TEST(UrlBadInput, ArbitraryBytes) {
  struct Case {
    std::string input;
    std::string href;  // "" when it must fail
    std::string_view why;
  } const cases[] = {
      {"http://h/\xC3\x28", "http://h/%EF%BF%BD(", "bad continuation byte"},
      {"http://h/\xE2\x82", "http://h/%EF%BF%BD", "truncated at the end"},
      {"http://h/\xF0\x9F\x92\xA9\xED\xA0\x80",
       "http://h/%F0%9F%92%A9%EF%BF%BD%EF%BF%BD%EF%BF%BD",
       "valid astral, then an encoded surrogate (three maximal subparts)"},
      {"sc://\xFF/", "sc://%EF%BF%BD/", "invalid byte in an opaque host"},
      {"sc:\x80\x80?\xC0#\xFE", "sc:%EF%BF%BD%EF%BF%BD?%EF%BF%BD#%EF%BF%BD",
       "opaque path, query and fragment"},
      {"http://h/a\0b?c\0#d\0e"s, "http://h/a%00b?c%00#d%00e",
       "embedded NULs are C0 controls"},
      {"http://h\0/"s, "", "NUL in a domain"},
      {"\x01\x1F http://exa\tmple.\ntest/p\rq \x1F"s, "http://example.test/pq",
       "C0/space trimmed, tab and newline removed"},
      {"\x7F", "", "lone DEL"},
      {std::string(1, '\0'), "", "lone NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ParseResult got = parse(c.input);
    if (c.href.empty()) {
      EXPECT_FALSE(got.ok()) << got->href();
    } else {
      ASSERT_TRUE(got.ok()) << message(got.error());
      EXPECT_EQ(got->href(), c.href);
    }
  }
}

// Big inputs complete (linear work) and give the right URL. Not timed.
TEST(UrlBadInput, TenMegabyteInputs) {
  constexpr size_t kSize = 10 << 20;
  {
    const ParseResult got =
        parse("https://example.test/" + std::string(kSize, 'a'));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pathname().size(), kSize + 1);
  }
  {
    // Every byte grows to three: the encoding loop must not rescan.
    const ParseResult got = parse("sc://h/?" + std::string(kSize, ' ') + "x");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->search().size(), 3 * kSize + 2);
  }
  {
    std::string labels;
    for (size_t i = 0; i < kSize / 2; ++i) labels += "A.";
    const ParseResult got = parse("https://" + labels + "test/");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->hostname().size(), kSize + 4);
    EXPECT_EQ(got->hostname().substr(0, 4), "a.a.");
  }
  {
    // Each invalid byte becomes nine ("%EF%BF%BD"); 1 MB keeps it light.
    const ParseResult got = parse("data:" + std::string(kSize / 10, '\xFF'));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pathname().size(), 9 * (kSize / 10));
  }
  {
    const ParseResult got = parse("http://[" + std::string(kSize, ':') + "]/");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ParseError::kInvalidIpv6);
  }
  {
    const ParseResult got = parse("http://1." + std::string(kSize, '9') + "/");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ParseError::kInvalidIpv4);
  }
}

TEST(UrlBadInput, ManyDotSegments) {
  std::string ups;
  for (int i = 0; i < 100000; ++i) ups += "../";
  std::string downs;
  for (int i = 0; i < 100000; ++i) downs += "segment/";
  struct Case {
    std::string input;
    std::string_view href;
  } const cases[] = {
      {"http://example.test/a/b/" + ups + "c", "http://example.test/c"},
      {"http://example.test/" + downs + ups + "c", "http://example.test/c"},
      {"http://example.test/" + downs + ups + ups, "http://example.test/"},
      {"sc:/a/" + downs + ups + "%2E%2e/.%2E/" + ups, "sc:/"},
      {"file:///C:/" + downs + ups + ups + "x", "file:///C:/x"},
  };
  for (const Case& c : cases) {
    const ParseResult got = parse(c.input);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->href(), c.href);
  }
  // The same against a base with a deep path.
  const ParseResult base = parse("http://example.test/" + downs);
  ASSERT_TRUE(base);
  const ParseResult got = parse(ups + ups + "x", &base.value());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->href(), "http://example.test/x");
}

// Inputs from fuzzing where another widely used parser answers differently
// from the URL Standard; each expectation was worked through by hand.
TEST(UrlEdgeCases, FoundByFuzzing) {
  struct Case {
    std::string_view input, base, href;  // href "" when it must fail
    std::string_view why;
  } const cases[] = {
      {"../b::/..", "file://host/share/x", "file://host/",
       "\"b::\" is no drive letter, so \"..\" removes it"},
      {"p.#", "sc:opaque?q", "",
       "not \"#...\", so an opaque-path base cannot resolve it"},
      {"on-e:\x01 ?h", "", "on-e:%01%20?h",
       "the space before '?' in an opaque path is encoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::optional<ParseResult> base;
    if (!c.base.empty()) base.emplace(parse(c.base));
    const ParseResult got = parse(c.input, base ? &base->value() : nullptr);
    if (c.href.empty()) {
      ASSERT_FALSE(got.ok()) << got->href();
      EXPECT_EQ(got.error(), ParseError::kRelativeWithoutBase);
    } else {
      ASSERT_TRUE(got.ok()) << message(got.error());
      EXPECT_EQ(got->href(), c.href);
    }
  }
}

}  // namespace
}  // namespace nuve::url
