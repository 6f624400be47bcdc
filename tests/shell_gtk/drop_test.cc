/*
 * Follows a drop from its text/uri-list to the answer about the navigation that comes after it.
 * The list is split into entries, the entries arm a guard, and the guard is asked about a
 * navigation: refuse answers for dropped files, dropped_link for dropped links. In these cases a
 * yes needs kind_other set, no user gesture and an address from the drop. A yes from either
 * question uses up the armed drop, so the order of questions matters. Decoding a file URI to a
 * path is tested by itself.
 */
#include "shell/gtk/drop.h"

#include <gtest/gtest.h>

namespace nuve::shell::gtk {
namespace {

using Uris = std::vector<std::string>;

// CRLF and a bare LF both end a line, the last line needs no ending, and blank lines and lines
// starting with # give no entry.
TEST(UriListEntries, ReadsLinesAsSourcesWriteThem) {
  const std::pair<const char*, Uris> cases[] = {
      {"file:///a\r\nfile:///b\r\n", {"file:///a", "file:///b"}},
      {"file:///a\nfile:///b", {"file:///a", "file:///b"}},
      {"# a comment\r\n\r\nfile:///a\r\n", {"file:///a"}},
      {"", {}},
  };
  for (const auto& [text, uris] : cases) {
    EXPECT_EQ(uri_list_entries(text), uris) << text;
  }
}

struct PathCase {
  const char* uri;
  const char* path;  // "" for none
  const char* why;
};

// Decoding is all or nothing: a broken escape or an escaped NUL gives no path at all, not a
// shortened one. The empty string stands for that, so a refused URI and an empty one expect the
// same result.
TEST(LocalPath, DecodesLocalFileUrisOnly) {
  const PathCase cases[] = {
      {"file:///tmp/a%20b.txt", "/tmp/a b.txt", "escapes decoded"},
      {"file:///tmp/r%C3%A9sum%C3%A9", "/tmp/r\xC3\xA9sum\xC3\xA9",
       "UTF-8 escapes"},
      {"file://localhost/tmp/x", "/tmp/x", "the local host named"},
      {"file://server/share/x", "", "a file on another host"},
      {"https://nuve.test/x", "", "not a file"},
      {"file:///tmp/%zz", "", "broken escape"},
      {"file:///tmp/%00x", "", "escaped NUL"},
      {"file:relative", "", "no absolute path"},
      {"", "", "empty"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(local_path(c.uri), c.path) << c.uri;
  }
}

struct GuardCase {
  const char* dropped;  // the drop's text/uri-list
  const char* navigation;
  bool kind_other;
  bool user_gesture;
  // Both tables use this struct: here it is the answer expected from refuse, in the dropped link
  // test the one expected from dropped_link.
  bool refused;
  const char* why;
};

// Addresses match by their normalised form, not byte by byte: /tmp/x/../a.txt equals /tmp/a.txt,
// and a raw UTF-8 name equals its percent-encoded form. A fragment still counts, so a.txt#top is
// not a.txt.
TEST(DropGuard, RefusesOnlyTheEnginesLoadOfADroppedFile) {
  const GuardCase cases[] = {
      {"file:///tmp/a%20b.txt", "file:///tmp/a%20b.txt", true, false, true,
       "the engine loading the dropped file"},
      {"file:///tmp/b.txt\r\nfile:///tmp/a.txt\r\n", "file:///tmp/a.txt", true,
       false, true, "any file of the drop"},
      {"file://localhost/tmp/r\xC3\xA9.txt", "file:///tmp/r%C3%A9.txt", true,
       false, true, "written otherwise in the drop than by the engine"},
      {"file:///tmp/x/../a.txt", "file:///tmp/a.txt", true, false, true,
       "dot segments resolved"},
      {"file:///tmp/a.txt", "file:///tmp/a.txt#top", true, false, false,
       "another address"},
      {"file:///tmp/a.txt", "file:///tmp/b.txt", true, false, false,
       "a file that was not dropped"},
      {"file:///tmp/a.txt", "file:///tmp/a.txt", false, false, false,
       "a followed link to the same file"},
      {"file:///tmp/a.txt", "file:///tmp/a.txt", true, true, false,
       "the user's own gesture"},
      {"https://nuve.test/x", "https://nuve.test/x", true, false, false,
       "a dropped web address is the engine's to load"},
      {"", "file:///tmp/a.txt", true, false, false, "nothing dropped"},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.why);
    // A new guard for each row, since a drop left armed or used up by one row would change the
    // next.
    DropGuard guard;
    guard.arm(uri_list_entries(c.dropped));
    EXPECT_EQ(guard.refuse(c.navigation, c.kind_other, c.user_gesture),
              c.refused);
  }
}

TEST(DropGuard, OneRefusalPerDropAndTheLatestDropCounts) {
  DropGuard guard;
  guard.arm({"file:///tmp/a.txt", "file:///tmp/b.txt"});
  EXPECT_TRUE(guard.refuse("file:///tmp/a.txt", true, false));
  EXPECT_FALSE(guard.armed());
  EXPECT_FALSE(guard.refuse("file:///tmp/b.txt", true, false))
      << "the engine loads one file per drop";

  // Arming again replaces the earlier entries instead of adding to them. The miss on a.txt must
  // also leave the guard armed, or the question about c.txt would fail.
  guard.arm({"file:///tmp/a.txt"});
  guard.arm({"file:///tmp/c.txt"});
  EXPECT_FALSE(guard.refuse("file:///tmp/a.txt", true, false));
  EXPECT_TRUE(guard.refuse("file:///tmp/c.txt", true, false));

  guard.arm({"file:///tmp/a.txt"});
  guard.disarm();
  EXPECT_FALSE(guard.refuse("file:///tmp/a.txt", true, false));
}

TEST(DropGuard, TellsTheEnginesLoadOfADroppedLink) {
  const GuardCase cases[] = {
      {"https://evil.test/phish", "https://evil.test/phish", true, false, true,
       "the engine loading the dropped link"},
      {"HTTPS://EVIL.TEST/phish", "https://evil.test/phish", true, false, true,
       "written otherwise in the drop than by the engine"},
      {"https://evil.test/phish", "https://evil.test/phish", true, true, false,
       "the user's own gesture"},
      {"https://evil.test/phish", "https://evil.test/phish", false, false,
       false, "a followed link to the same address"},
      {"https://evil.test/phish", "https://evil.test/other", true, false,
       false, "an address that was not dropped"},
      {"file:///tmp/a.txt", "file:///tmp/a.txt", true, false, false,
       "a dropped file is refused, not told"},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.why);
    DropGuard guard;
    guard.arm(uri_list_entries(c.dropped));
    EXPECT_EQ(guard.dropped_link(c.navigation, c.kind_other, c.user_gesture),
              c.refused);
  }
  // Both questions share one armed state: once the link is told, the file from the same drop is no
  // longer refused.
  DropGuard guard;
  guard.arm({"https://evil.test/a", "file:///tmp/a.txt"});
  EXPECT_TRUE(guard.dropped_link("https://evil.test/a", true, false));
  EXPECT_FALSE(guard.armed()) << "one load per drop";
  EXPECT_FALSE(guard.refuse("file:///tmp/a.txt", true, false));
}

}  // namespace
}  // namespace nuve::shell::gtk
