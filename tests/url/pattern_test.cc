#include "url/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

namespace nuve::url {
namespace {

using nlohmann::json;

constexpr Component kComponents[] = {Component::kProtocol, Component::kUsername,
                                     Component::kPassword, Component::kHostname,
                                     Component::kPort,     Component::kPathname,
                                     Component::kSearch,   Component::kHash};
constexpr const char* kComponentNames[] = {"protocol", "username", "password",
                                           "hostname", "port",     "pathname",
                                           "search",   "hash"};

UrlPattern compile_or_die(std::string_view source) {
  UrlPatternResult result = UrlPattern::compile(source);
  if (!result) ADD_FAILURE() << source << ": " << result.error();
  return result ? std::move(result).value() : UrlPattern{};
}

// The access policy's two site origins and the addresses it must tell apart.
TEST(UrlPatternTest, PolicyOrigins) {
  const UrlPattern bare = compile_or_die("https://nuve.example/*");
  const UrlPattern www = compile_or_die("https://www.nuve.example/*");
  struct Case {
    const char* url;
    bool admitted;
    const char* why;
  };
  constexpr Case kCases[] = {
      {"https://nuve.example/", true, "site root"},
      {"https://www.nuve.example/a?b#c", true, "www, any path, query, hash"},
      {"https://user:pw@nuve.example/", true, "credentials are wildcards"},
      {"https://nuve.example:443/", true, "explicit default port"},
      {"https://NUVE.example/feed", true, "host is lowercased by parsing"},
      {"http://nuve.example/", false, "other scheme"},
      {"https://nuve.example:8443/", false, "non-default port"},
      {"https://api.nuve.example/", false, "other subdomain"},
      {"https://nuve.example.evil.test/", false, "domain as a prefix"},
      {"https://evilnuve.example/", false, "domain as a suffix"},
      {"https://www.www.nuve.example/", false, "deeper subdomain"},
      {"wss://nuve.example/", false, "same host, other special scheme"},
      {"https://nuve.example%2F@evil.test/", false, "host hidden in userinfo"},
      {"not a url", false, "does not parse"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.url) + " (" + c.why + ")");
    EXPECT_EQ(bare.test(c.url) || www.test(c.url), c.admitted);
  }
}

TEST(UrlPatternTest, ComponentsOfConstructorStrings) {
  struct Case {
    const char* source;
    const char* components[8];  // in Component order
  };
  constexpr Case kCases[] = {
      // Unnamed credentials are wildcards; a hostname without a port means
      // the default port; components after the last one given are wildcards.
      {"https://nuve.example/*",
       {"https", "*", "*", "nuve.example", "", "/*", "*", "*"}},
      {"https://nuve.example",
       {"https", "*", "*", "nuve.example", "", "*", "*", "*"}},
      // The default port of the scheme is no port at all.
      {"https://nuve.example:443/",
       {"https", "*", "*", "nuve.example", "", "/", "*", "*"}},
      {"http://nuve.example:80/",
       {"http", "*", "*", "nuve.example", "", "/", "*", "*"}},
      {"https://*:*/*", {"https", "*", "*", "*", "*", "/*", "*", "*"}},
      // A hash after the path leaves an empty search, not a wildcard.
      {"https://nuve.example/a#top",
       {"https", "*", "*", "nuve.example", "", "/a", "", "top"}},
      // Fixed text is canonicalised like the URL parser does it.
      {"HTTPS://Nuve.EXAMPLE/a b/../c",
       {"https", "*", "*", "nuve.example", "", "/c", "*", "*"}},
      {"https://b\xC3\xBC"
       "cher.example/\xC3\xA9?q=\xC3\xA9 x#\xC3\xA9 ",
       {"https", "*", "*", "xn--bcher-kva.example", "", "/%C3%A9",
        "q=%C3%A9%20x", "%C3%A9%20"}},
      // Groups without a modifier are plain text; "(.*)" is `*`.
      {"https://{www.}nuve.example/(.*)",
       {"https", "*", "*", "www.nuve.example", "", "/*", "*", "*"}},
      {"https://:sub.nuve.example/:id",
       {"https", "*", "*", ":sub.nuve.example", "", "/:id", "*", "*"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    const UrlPattern pattern = compile_or_die(c.source);
    for (std::size_t i = 0; i < kComponentCount; ++i) {
      EXPECT_EQ(pattern.component(kComponents[i]), c.components[i])
          << kComponentNames[i];
    }
  }
}

TEST(UrlPatternTest, Wildcards) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  };
  constexpr Case kCases[] = {
      // `*` takes any run, "/" included, and may be empty.
      {"https://x.example/a/*", "https://x.example/a/", true},
      {"https://x.example/a/*", "https://x.example/a/b/c", true},
      {"https://x.example/a/*", "https://x.example/a", false},
      {"https://x.example/*/z", "https://x.example/a/b/z", true},
      {"https://x.example/*.png", "https://x.example/a.png", true},
      {"https://x.example/*.png", "https://x.example/a.png/b", false},
      // In the hostname `*` also crosses dots, but its fixed text must be
      // there.
      {"https://*.x.example/", "https://a.b.x.example/", true},
      {"https://*.x.example/", "https://x.example/", false},
      {"https://*.x.example/", "https://ax.example/", false},
      // `:name` is one non-empty segment: no "/" in a path, no "." in a host.
      {"https://x.example/:id/edit", "https://x.example/7/edit", true},
      {"https://x.example/:id/edit", "https://x.example/7/8/edit", false},
      {"https://x.example/:id/edit", "https://x.example//edit", false},
      {"https://:sub.x.example/", "https://a.x.example/", true},
      {"https://:sub.x.example/", "https://a.b.x.example/", false},
      // Search and hash are matched without their "?" and "#".
      {"https://x.example/?q=*", "https://x.example/?q=1", true},
      {"https://x.example/?q=*", "https://x.example/", false},
      {"https://x.example/#*", "https://x.example/?q", false},
      // Ports: given, wildcard, or default only.
      {"https://x.example:*/", "https://x.example:8443/", true},
      {"https://x.example:8443/", "https://x.example:8443/", true},
      {"https://x.example:8443/", "https://x.example/", false},
      // Any scheme, and its pathname rules follow whether it can be special.
      {"*://x.example/", "wss://x.example/", true},
      {"*://x.example/", "ftp://x.example/", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.url);
    EXPECT_EQ(compile_or_die(c.pattern).test(c.url), c.matches);
  }
}

TEST(UrlPatternTest, RefusesWhatItDoesNotSupportOrTheStandardForbids) {
  struct Case {
    const char* source;
    const char* error_has;
  };
  constexpr Case kCases[] = {
      {"https://x.example/:id(\\d+)", "regular expression groups"},
      {"https://x.example/:id?", "modifiers"},
      {"https://x.example/*+", "modifiers"},
      {"https://x.example/*?", "modifiers"},  // not an empty search
      {"https://{www.}?x.example/", "modifiers"},
      {"http{s}?://x.example/", "modifiers"},
      {"/relative/*", "scheme"},
      {"x.example/*", "scheme"},
      {"https://x.example/:a/:a", "duplicate group name"},
      {"https://x.example/{a", "unexpected"},
      {"https://x.example/(a", "invalid pattern syntax"},
      {"https://x.example/a\\", "invalid pattern syntax"},
      {"https://ex ample.com/", "invalid hostname"},
      {"https://x.example:99999/", "invalid port"},
      {"https://x.example:-1/", "invalid port"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    const UrlPatternResult result = UrlPattern::compile(c.source);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(c.error_has), std::string::npos)
        << result.error();
  }
}

TEST(UrlPatternTest, ManyWildcardsAgainstALongUrlStayLinear) {
  // A backtracking matcher takes exponential time here; the scan is linear.
  std::string source = "https://x.example/";
  for (int i = 0; i < 30; ++i) source += "*a";
  source += "*b";
  const UrlPattern pattern = compile_or_die(source);
  const std::string url = "https://x.example/" + std::string(20000, 'a');
  EXPECT_FALSE(pattern.test(url));
  EXPECT_TRUE(pattern.test(url + "b"));
}

// ---------------------------------------------------------------------------
// Web Platform Tests: urlpatterntestdata.json

#ifndef NUVE_TESTDATA_DIR
#define NUVE_TESTDATA_DIR ""
#endif

// JavaScript hands the constructor USVStrings, which turn lone surrogates
// into U+FFFD; do the same to the JSON escapes, which our JSON reader
// refuses when they are unpaired.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  auto escape_at = [&](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::strtol(text.substr(i + 2, 4).c_str(), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    const long unit = escape_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = escape_at(i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out += text.substr(i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out += text.substr(i, 2);  // any other escape, "\\" included
      i += 2;
    }
  }
  return out;
}

bool is_name_byte(char c, bool first) {
  const auto byte = static_cast<unsigned char>(c);
  return std::isalpha(byte) || c == '_' || c == '$' || byte >= 0x80 ||
         (!first && std::isdigit(byte));
}

// The syntax this matcher implements: fixed text (escaped characters
// included), `*` and `:name`. So no `(`, `)`, `{`, `}` or `+` (regexp
// groups, groups, a modifier), and no `?` or `*` right after a `*` or a
// `:name`, where the syntax reads it as a modifier. Names are taken
// generously (any non-ASCII byte continues one), which only ever leaves a
// case out.
bool uses_only_text_and_wildcards(std::string_view s) {
  bool after_group = false;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\\') {
      i += 2;
      after_group = false;
      continue;
    }
    if (std::strchr("(){}+", c) != nullptr) return false;
    if ((c == '?' || c == '*') && after_group) return false;
    if (c == '*') {
      ++i;
      after_group = true;
      continue;
    }
    if (c == ':' && i + 1 < s.size() && is_name_byte(s[i + 1], true)) {
      for (++i; i < s.size() && is_name_byte(s[i], false); ++i) {
      }
      after_group = true;
      continue;
    }
    ++i;
    after_group = false;
  }
  return true;
}

// A case is in the subset when its pattern is one constructor string (no
// init object, no base URL, no options) in the syntax above, and its input,
// if any, is one URL string (no init object, no base URL).
bool in_subset(const json& entry) {
  const json& pattern = entry.at("pattern");
  if (pattern.size() != 1 || !pattern[0].is_string()) return false;
  if (entry.contains("inputs")) {
    const json& inputs = entry.at("inputs");
    if (inputs.size() != 1 || !inputs[0].is_string()) return false;
  }
  return uses_only_text_and_wildcards(pattern[0].get<std::string>());
}

TEST(UrlPatternTest, WebPlatformTestsSubset) {
  const std::string path =
      std::string(NUVE_TESTDATA_DIR) + "/wpt/urlpatterntestdata.json";
  std::ifstream file(path);
  if (!file) {
    GTEST_SKIP() << "SKIPPED: conformance data not found at " << path
                 << " (set NUVE_TESTDATA_DIR)";
  }
  std::stringstream raw;
  raw << file.rdbuf();
  const json cases = json::parse(replace_lone_surrogate_escapes(raw.str()));

  int in = 0, out = 0;
  for (const json& entry : cases) {
    if (!in_subset(entry)) {
      ++out;
      continue;
    }
    ++in;
    const std::string source = entry["pattern"][0].get<std::string>();
    SCOPED_TRACE(entry.dump());
    const UrlPatternResult compiled = UrlPattern::compile(source);
    const json expected_obj = entry.value("expected_obj", json());
    if (expected_obj == "error") {
      EXPECT_FALSE(compiled.ok());
      continue;
    }
    ASSERT_TRUE(compiled.ok()) << compiled.error();
    if (expected_obj.is_object()) {
      const json empty = entry.value("exactly_empty_components", json::array());
      for (std::size_t i = 0; i < kComponentCount; ++i) {
        const char* name = kComponentNames[i];
        std::string expected = "*";
        if (expected_obj.contains(name)) {
          expected = expected_obj[name].get<std::string>();
        } else if (std::find(empty.begin(), empty.end(), name) != empty.end()) {
          expected = "";
        }
        EXPECT_EQ(compiled->component(kComponents[i]), expected) << name;
      }
    }
    if (entry.contains("inputs")) {
      // `exec` groups are not checked: the matcher answers yes or no only.
      const json& expected_match = entry.at("expected_match");
      EXPECT_EQ(compiled->test(entry["inputs"][0].get<std::string>()),
                expected_match.is_object());
    }
  }
  std::printf("urlpatterntestdata.json: %d cases in the subset, %d out\n", in,
              out);
  EXPECT_EQ(in + out, static_cast<int>(cases.size()));
  EXPECT_GT(in, 0);
}

}  // namespace
}  // namespace nuve::url
