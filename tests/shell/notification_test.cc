// What a page's notification and badge become on the desktop: cleaned and
// cut text, the application's identity, the flood budget, and the
// launcher-entry signal's names and values.

#include <gtest/gtest.h>

#include <string>

#include "shell/port/launcher_entry.h"
#include "shell/port/notification.h"

namespace nuve::shell {
namespace {

// One row of the cleaning table. `max` counts bytes, not characters, and `lines` decides whether a
// newline survives or turns into a space.
struct TextCase {
  std::string text;
  size_t max;
  bool lines;
  std::string clean;
  const char* why;
};

TEST(NotificationText, CleanedAndCutAtACharacter) {
  const std::string e = "\xC3\xA9";       // é, two bytes
  const std::string cut = "\xE2\x80\xA6";  // …
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  // Invalid UTF-8 is replaced byte by byte, so the three bytes of a lone surrogate give three
  // U+FFFD. The ellipsis takes three bytes of the limit: nine letters at limit 8 keep 8 - 3 = 5.
  // Five é are ten bytes; the room of 5 holds two, as a third would need 6, so that result is 7
  // bytes long.
  const TextCase kCases[] = {
      {"Hello", 200, false, "Hello", "plain text stays"},
      {"a\nb\tc\r", 200, true, "a\nb c ", "lines kept in a body"},
      {"a\nb", 200, false, "a b", "a title is one line"},
      {std::string("a\0b\x1b[31m\x7f", 9), 200, false, "ab[31m",
       "NUL, escape and DEL dropped"},
      {"a\xC2\x85z", 200, false, "az", "C1 controls dropped"},
      {"a\xFFz", 200, false, "a" + bad + "z", "a stray byte"},
      {"\xC0\xAF", 200, false, bad + bad, "an overlong slash"},
      {"\xED\xA0\x80", 200, false, bad + bad + bad, "a lone surrogate"},
      {"\xF4\x90\x80\x80", 200, false, bad + bad + bad + bad,
       "past U+10FFFF"},
      {"\xE2\x82", 200, false, bad + bad, "a sequence cut short"},
      {"abcdefgh", 8, false, "abcdefgh", "exactly the limit"},
      {"abcdefghi", 8, false, "abcde" + cut, "one past it"},
      {e + e + e + e + e, 8, false, e + e + cut,
       "never half a character"},
      {std::string(1 << 20, 'x'), 200, true, std::string(197, 'x') + cut,
       "a megabyte"},
  };
  for (const TextCase& c : kCases) {
    SCOPED_TRACE(c.why);
    const std::string clean = clean_notification_text(c.text, c.max, c.lines);
    EXPECT_EQ(clean, c.clean);
    // A bad byte grows from one byte to three when replaced, so the limit has to hold for the
    // result, not for the input.
    EXPECT_LE(clean.size(), c.max);
  }
}

TEST(DesktopNotification, CarriesTheApplicationsIdentity) {
  PageNotification page{"New <b>message</b>",
                        "Ann: <a href=\"https://evil.test\">hi</a> & bye",
                        "chat-7"};
  const DesktopNotification made =
      desktop_notification(page, "NUVE", "com.brenholt.desktop", 42);
  EXPECT_EQ(made.app_name, "NUVE");
  EXPECT_EQ(made.app_icon, "com.brenholt.desktop");
  EXPECT_EQ(made.desktop_entry, "com.brenholt.desktop");
  EXPECT_EQ(made.summary, "New <b>message</b>") << "a summary is plain text";
  // Here &, < and > become entities, so the page's link shows as text; the quotes stay as they
  // are.
  EXPECT_EQ(made.body,
            "Ann: &lt;a href=\"https://evil.test\"&gt;hi&lt;/a&gt; &amp; bye");
  EXPECT_EQ(made.replaces_id, 42u);
  // Keys and labels alternate in this list, as in the desktop notification protocol: "Open" is the
  // label of the key "default".
  EXPECT_EQ(made.actions, (std::vector<std::string>{"default", "Open"}));
}

// Cut first, escaped after: the body never ends inside an entity, even
// when escaping makes it longer than the cut.
TEST(DesktopNotification, ALongBodyIsCutBeforeItIsEscaped) {
  // Nothing but < is the worst case for growth, since one byte becomes the four of "&lt;". A cut
  // made after escaping could leave "&l" before the ellipsis, which the last check looks for.
  PageNotification page{"t", std::string(kMaxBodyBytes * 2, '<'), ""};
  const DesktopNotification made = desktop_notification(page, "N", "id", 0);
  EXPECT_TRUE(made.body.ends_with("&lt;\xE2\x80\xA6")) << made.body.substr(
      made.body.size() - 12);
  EXPECT_EQ(made.body.find("&l\xE2"), std::string::npos);
}

TEST(NotificationBudget, ABurstThenOneASecond) {
  NotificationBudget budget;
  // Times are in microseconds: the next notification is refused 999,000 after the burst and
  // allowed at 1,000,000.
  const int64_t t0 = 1'000'000;
  int shown = 0;
  for (int i = 0; i < 10000; ++i) shown += budget.take(t0);
  EXPECT_EQ(shown, 5) << "a burst of 10,000 at once";
  EXPECT_FALSE(budget.take(t0 + 999'000));
  EXPECT_TRUE(budget.take(t0 + 1'000'000));
  EXPECT_FALSE(budget.take(t0 + 1'000'001));
  // A long quiet spell gives the burst back, not more.
  shown = 0;
  // An hour at one a second would earn 3,600, yet the budget is capped at the burst of 5.
  for (int i = 0; i < 100; ++i) shown += budget.take(t0 + 3'600'000'000);
  EXPECT_EQ(shown, 5);
  // A clock that steps back gives nothing.
  EXPECT_FALSE(budget.take(t0));
}

TEST(LauncherEntry, NamesTheDesktopEntryAndSaysTheCount) {
  EXPECT_EQ(launcher_app_uri("com.brenholt.desktop"),
            "application://com.brenholt.desktop.desktop");
  EXPECT_EQ(launcher_object_path("com.brenholt.desktop"),
            "/com/brenholt/desktop/LauncherEntry");
  // A D-Bus path element may hold only letters, digits and underscores and may not be empty. So
  // the hyphen becomes an underscore, and of two dots in a row the second does too, giving "_x".
  EXPECT_EQ(launcher_object_path("org.my-app..x"), "/org/my_app/_x/LauncherEntry");
  EXPECT_EQ(launcher_object_path(""), "/LauncherEntry");

  using Kind = AppBadge::Kind;
  struct CountCase {
    AppBadge badge;
    int64_t count;
    bool visible;
  };
  // A flag has no number to show, so it gives the same hidden zero as no badge. The last count is
  // 2^53 - 1, which a 32-bit field would lose.
  const CountCase kCounts[] = {
      {{Kind::kNone, 0}, 0, false},
      {{Kind::kFlag, 0}, 0, false},
      {{Kind::kCount, 3}, 3, true},
      {{Kind::kCount, 9007199254740991ull}, 9007199254740991ll, true},
  };
  for (const CountCase& c : kCounts) {
    const LauncherCount count = launcher_count(c.badge);
    EXPECT_EQ(count.count, c.count);
    EXPECT_EQ(count.visible, c.visible);
  }
}

}  // namespace
}  // namespace nuve::shell
