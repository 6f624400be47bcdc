#include "url/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace nuve::url {
namespace {

TEST(GlobTest, Matches) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  const Case kCases[] = {
      // The policy's window pattern covers every label, the empty one too.
      {"*", "main", true},
      {"*", "browser", true},
      {"*", "", true},
      {"main", "main", true},
      {"main", "mainx", false},
      {"main", "Main", false},
      {"brow*", "browser", true},
      {"*ser", "browser", true},
      {"b*r", "browser", true},
      {"b*x", "browser", false},
      {"ma?n", "main", true},
      {"ma?n", "man", false},
      // `?` is one character, not one byte.
      {"?", "\xC3\xA9", true},
      {"??", "\xC3\xA9", false},
      // Brackets and backslashes are plain characters.
      {"[a]", "[a]", true},
      {"[a]", "a", false},
      {"a\\*", "a\\x", true},
      {"a\\*", "a*", false},
      // Bytes GLib must never walk over.
      {"*", "\xC3", false},
      {"\xC3*", "\xC3\xA9", false},
      {"*", std::string("a\0b", 3), false},
      {std::string("a\0*", 3), "a", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("\"" + c.pattern + "\" vs \"" + c.text + "\"");
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches);
  }
}

TEST(GlobTest, ManyStarsAgainstALongLabelFinish) {
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "*b";
  const std::string text(20000, 'a');
  EXPECT_FALSE(glob_match(pattern, text));
  EXPECT_TRUE(glob_match(pattern, text + "b"));
}

}  // namespace
}  // namespace nuve::url
