// Conformance with the web-platform-tests URL data: urltestdata.json,
// toascii.json and IdnaTestV2.json, read from NUVE_TESTDATA_DIR/wpt.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "url/url.h"

namespace nuve::url {
namespace {

using nlohmann::json;

// Cases whose expectation differs from what we implement on purpose. Each
// still runs: `expected` is what we must give instead (an href for
// urltestdata.json, a hostname for the domain files; "" means failure).
struct Exception {
  std::string_view file;
  std::string_view input;
  std::string_view expected;
  std::string_view why;
};

constexpr Exception kExceptions[] = {
    {"urltestdata.json", "non-special:opaque  ?hi", "non-special:opaque %20?hi",
     "The URL Standard now keeps spaces in an opaque path and encodes the "
     "last one before '?' or '#' as %20 (as whatwg-url 16 does); this data "
     "revision still expects the trailing spaces stripped."},
    {"urltestdata.json", "non-special:opaque  #hi", "non-special:opaque %20#hi",
     "Same rule as above, before a fragment."},
    {"toascii.json", "1.\u064A", "",
     "A label of digits beside a right-to-left label breaks the Bidi rule of "
     "RFC 5893 that UTS #46 CheckBidi applies in ICU 72 (and in whatwg-url "
     "16); the data expects a newer relaxation that upstream later dropped "
     "these cases over."},
    {"IdnaTestV2.json", "FA\u1E9E.DE", "fass.de",
     "ICU 72's IDNA table (Unicode 15.0) maps U+1E9E to \"ss\"; from "
     "Unicode 15.1 on it maps to U+00DF, which the data expects."},
    {"IdnaTestV2.json", "FA\u1E9E.de", "fass.de", "As above."},
};

// Code points that ICU 72's IDNA mapping table (Unicode 15.0) disallows and
// that UTS #46 from Unicode 15.1 on maps or ignores: Cyrillic palochka,
// Georgian capitals, turned/reversed capitals, Hangul and Khmer fillers, a
// musical format character and five corrected CJK compatibility
// ideographs. The IdnaTestV2 data follows the newer table, so a domain with
// any of them parses there and fails here; the test checks that it fails.
constexpr std::pair<char32_t, char32_t> kDisallowedUntilUnicode151[] = {
    {0x04C0, 0x04C0},   {0x10A0, 0x10C5},   {0x115F, 0x1160},
    {0x17B4, 0x17B4},   {0x2132, 0x2132},   {0x2183, 0x2183},
    {0xFFA0, 0xFFA0},   {0x1D175, 0x1D175}, {0x2F868, 0x2F868},
    {0x2F874, 0x2F874}, {0x2F91F, 0x2F91F}, {0x2F95F, 0x2F95F},
    {0x2F9BF, 0x2F9BF},
};

constexpr Exception kUnicode151Exception = {
    "IdnaTestV2.json", "", "",
    "holds a code point that Unicode 15.1 made valid for IDNA; ICU 72 "
    "(Unicode 15.0) still disallows it"};

// Decodes valid UTF-8 (the data files are valid UTF-8).
std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len && i + k < s.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += len;
  }
  return out;
}

bool disallowed_until_unicode_151(std::string_view input) {
  for (char32_t c : code_points(input))
    for (auto [lo, hi] : kDisallowedUntilUnicode151)
      if (c >= lo && c <= hi) return true;
  return false;
}

// `expects_success`: the data expects the input to parse.
const Exception* find_exception(std::string_view file, std::string_view in,
                                bool expects_success) {
  for (const Exception& e : kExceptions)
    if (e.file == file && e.input == in) return &e;
  if (file == "IdnaTestV2.json" && expects_success &&
      disallowed_until_unicode_151(in))
    return &kUnicode151Exception;
  return nullptr;
}

std::optional<json> load(const std::string& name) {
  const auto path = std::filesystem::path(NUVE_TESTDATA_DIR) / "wpt" / name;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  std::string raw = text.str();
  // JSON escapes may hold lone surrogates, which have no UTF-8 form. The
  // harness upstream passes such strings to the URL constructor, whose
  // USVString conversion turns each into U+FFFD; do the same here.
  std::string fixed;
  fixed.reserve(raw.size());
  auto code_at = [&](size_t i) -> int {
    if (i + 6 > raw.size() || raw[i] != '\\' || raw[i + 1] != 'u') return -1;
    return std::stoi(raw.substr(i + 2, 4), nullptr, 16);
  };
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] != '\\') {
      fixed += raw[i++];
      continue;
    }
    const int code = code_at(i);
    if (code >= 0xD800 && code <= 0xDBFF) {
      const int next = code_at(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        fixed.append(raw, i, 12);
        i += 12;
        continue;
      }
    }
    if (code >= 0xD800 && code <= 0xDFFF) {
      fixed += "\\uFFFD";
      i += 6;
      continue;
    }
    fixed.append(raw, i, 2);  // any other escape, kept whole
    i += 2;
  }
  return json::parse(fixed);
}

#define LOAD_OR_SKIP(var, name)                                                \
  std::optional<json> var = load(name);                                        \
  if (!var)                                                                    \
    GTEST_SKIP() << "SKIPPED: conformance data " << name << " not found in "   \
                 << NUVE_TESTDATA_DIR "/wpt (set NUVE_TESTDATA_DIR)";

struct Tally {
  int passed = 0;
  int excepted = 0;
  int failed = 0;
  void print(std::string_view file) const {
    std::cout << file << ": " << passed << " passed, " << excepted
              << " excepted (each checked against the result we give instead), "
              << failed << " failed\n";
  }
};

// Compares one getter; records a failure with the case in the trace.
bool same(std::string_view what, std::string_view got,
          const std::string& want) {
  if (got == want) return true;
  ADD_FAILURE() << what << ": got \"" << got << "\", want \"" << want << '"';
  return false;
}

bool check_url(const Url& url, const json& c) {
  bool ok = true;
  ok &= same("href", url.href(), c["href"]);
  ok &= same("protocol", url.protocol(), c["protocol"]);
  ok &= same("username", url.username(), c["username"]);
  ok &= same("password", url.password(), c["password"]);
  ok &= same("host", url.host(), c["host"]);
  ok &= same("hostname", url.hostname(), c["hostname"]);
  ok &= same("port", url.port(), c["port"]);
  ok &= same("pathname", url.pathname(), c["pathname"]);
  ok &= same("search", url.search(), c["search"]);
  ok &= same("hash", url.hash(), c["hash"]);
  if (c.contains("origin")) ok &= same("origin", url.origin(), c["origin"]);
  // `searchParams` belongs to URLSearchParams, which this library does not
  // have; `search` above covers the same query.
  return ok;
}

TEST(UrlWpt, UrlTestData) {
  LOAD_OR_SKIP(data, "urltestdata.json");
  Tally tally;
  const auto any_base = parse("sc:opaque-base");
  ASSERT_TRUE(any_base);
  for (const json& c : *data) {
    if (!c.is_object()) continue;  // a section heading
    const std::string input = c["input"];
    SCOPED_TRACE("input: \"" + input + "\" base: " + c["base"].dump());
    std::optional<ParseResult> base;
    if (!c["base"].is_null()) {
      base.emplace(parse(c["base"].get<std::string>()));
      ASSERT_TRUE(base->ok()) << "base must parse";
    }
    const ParseResult got = parse(input, base ? &base->value() : nullptr);

    if (const Exception* e = find_exception("urltestdata.json", input, true)) {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(got->href(), e->expected) << e->why;
      ++tally.excepted;
      continue;
    }
    bool ok;
    if (c.value("failure", false)) {
      ok = !got.ok();
      EXPECT_FALSE(got.ok()) << "parsed to " << got->href();
      // The input's failure comes from the missing base only.
      const std::string relative_to = c.value("relativeTo", "");
      if (relative_to == "non-opaque-path-base" || relative_to == "any-base") {
        // A hierarchical base of the input's own scheme (inputs such as
        // "http:@/x" are relative only to a base of the same scheme).
        const size_t colon = input.find(':');
        const bool scheme =
            colon != std::string::npos &&
            input.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == colon;
        const auto path_base = parse(
            (scheme ? input.substr(0, colon) : "http") + "://example.test/d/f");
        ASSERT_TRUE(path_base);
        EXPECT_TRUE(parse(input, &path_base.value()).ok());
        EXPECT_EQ(parse(input, &any_base.value()).ok(),
                  relative_to == "any-base");
      }
    } else {
      ok = got.ok();
      EXPECT_TRUE(got.ok()) << "failed: " << message(got.error());
      if (ok) ok = check_url(got.value(), c);
    }
    ok ? ++tally.passed : ++tally.failed;
  }
  tally.print("urltestdata.json");
  EXPECT_EQ(tally.passed + tally.excepted + tally.failed, 866);
}

// toascii.json and IdnaTestV2.json: the host of https://<input>/x.
void run_domain_cases(const std::string& file, const json& data, Tally& tally) {
  for (const json& c : data) {
    if (!c.is_object()) continue;
    const std::string input = c["input"];
    // Upstream's harness skips the empty domain (https:///x is a different
    // URL, with host "x").
    if (input.empty()) continue;
    SCOPED_TRACE("input: \"" + input + "\" (" + c.value("comment", "") + ")");
    const ParseResult got = parse("https://" + input + "/x");
    std::string want;
    if (!c["output"].is_null()) want = c["output"];
    const Exception* exception = find_exception(file, input, !want.empty());
    if (exception) want = exception->expected;
    SCOPED_TRACE(exception ? exception->why : "");
    bool ok;
    if (want.empty()) {
      ok = !got.ok();
      EXPECT_FALSE(got.ok()) << "parsed to " << got->href();
    } else {
      ok = got.ok();
      EXPECT_TRUE(got.ok()) << "failed: " << message(got.error());
      if (ok) {
        ok &= same("hostname", got->hostname(), want);
        ok &= same("host", got->host(), want);
        ok &= same("pathname", got->pathname(), "/x");
      }
    }
    if (exception)
      ++tally.excepted;
    else
      ok ? ++tally.passed : ++tally.failed;
  }
  tally.print(file);
}

TEST(UrlWpt, ToAscii) {
  LOAD_OR_SKIP(data, "toascii.json");
  Tally tally;
  run_domain_cases("toascii.json", *data, tally);
  EXPECT_EQ(tally.passed + tally.excepted + tally.failed, 47);
}

TEST(UrlWpt, IdnaTestV2) {
  LOAD_OR_SKIP(data, "IdnaTestV2.json");
  Tally tally;
  run_domain_cases("IdnaTestV2.json", *data, tally);
  EXPECT_EQ(tally.passed + tally.excepted + tally.failed, 2622 - 1);
}

}  // namespace
}  // namespace nuve::url
