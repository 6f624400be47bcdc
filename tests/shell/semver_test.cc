/*
 * Checks the version parser against one table of valid strings and one of malformed ones. A valid
 * string must give back its five parts exactly, a malformed one an empty optional. Each row is
 * traced by its text or its reason, so a failure names the row.
 */
#include "shell/context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace nuve::shell {
namespace {

// pre and build are expected without their leading '-' and '+', and empty where the text has none.
struct Valid {
  std::string_view text;
  uint64_t major, minor, patch;
  std::string_view pre, build;
};

// Only the first '-' splits, so "rc-1" keeps its own. A leading zero is fine in "0a", which is not
// all digits, and in build parts such as "001".
constexpr Valid kValid[] = {
    {"0.1.0", 0, 1, 0, "", ""},
    {"10.20.30", 10, 20, 30, "", ""},
    {"1.2.3-alpha.1", 1, 2, 3, "alpha.1", ""},
    {"1.2.3-rc-1", 1, 2, 3, "rc-1", ""},
    {"1.2.3-0a.0", 1, 2, 3, "0a.0", ""},
    {"1.2.3+001.sha-5", 1, 2, 3, "", "001.sha-5"},
    {"1.2.3-beta+exp.sha.5114f85", 1, 2, 3, "beta", "exp.sha.5114f85"},
    {"18446744073709551615.0.0", UINT64_MAX, 0, 0, "", ""},
};

TEST(ParseSemver, ReadsEveryPart) {
  for (const Valid& c : kValid) {
    SCOPED_TRACE(c.text);
    auto version = parse_semver(c.text);
    // An ASSERT, because the lines below read through the optional.
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->major, c.major);
    EXPECT_EQ(version->minor, c.minor);
    EXPECT_EQ(version->patch, c.patch);
    EXPECT_EQ(version->pre, c.pre);
    EXPECT_EQ(version->build, c.build);
  }
}

struct Invalid {
  std::string_view text;
  const char* why;
};

// The last row is one above the largest 64-bit number and must be refused, not wrapped round to 0.
constexpr Invalid kInvalid[] = {
    {"", "empty"},
    {"1", "one part"},
    {"1.2", "two parts"},
    {"1.2.3.4", "four parts"},
    {"1..3", "empty part"},
    {"01.2.3", "leading zero in major"},
    {"1.02.3", "leading zero in minor"},
    {"1.2.03", "leading zero in patch"},
    {"v1.2.3", "prefix"},
    {" 1.2.3", "leading space"},
    {"1.2.3 ", "trailing space"},
    {"+1.2.3", "sign"},
    {"-1.2.3", "negative"},
    {"1.2.x", "letter in patch"},
    {"1.2.3-", "empty pre-release"},
    {"1.2.3+", "empty build"},
    {"1.2.3-01", "leading zero in numeric pre-release"},
    {"1.2.3-a..b", "empty pre-release identifier"},
    {"1.2.3-a_b", "'_' in pre-release"},
    {"1.2.3+a+b", "second '+'"},
    {"18446744073709551616.0.0", "major beyond 64 bits"},
};

TEST(ParseSemver, RefusesMalformedVersions) {
  for (const Invalid& c : kInvalid) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(parse_semver(c.text).has_value()) << c.text;
  }
}

}  // namespace
}  // namespace nuve::shell
