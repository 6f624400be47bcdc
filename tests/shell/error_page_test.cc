/*
 * Checks the page shown in place of one that failed to load, from the escaping of single strings
 * up to the finished HTML. The escaping cases come first because the page is built from text the
 * shell does not control: the failed address and the engine's detail. The later tests then look
 * for the heading, the retry link and the escaped text in the page, and for the absence of markup
 * and of links to anything but a web address.
 */
#include "shell/port/error_page.h"

#include <gtest/gtest.h>

#include <string>

namespace nuve::shell {
namespace {

struct EscapeCase {
  // A std::string and not a char pointer, so that a case can hold a NUL byte.
  std::string text;
  std::string html;
  const char* why;
};

TEST(EscapeHtml, LeavesNoMarkupAndOnlyUtf8) {
  // Bytes that are not valid UTF-8 become U+FFFD one by one, not one for the whole run: the three
  // bytes of the surrogate give three marks, the two of the overlong form give two.
  const EscapeCase cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
       "element"},
      {"\" onmouseover='x'", "&quot; onmouseover=&#39;x&#39;",
       "breaking out of either quote"},
      {"a&amp;b", "a&amp;amp;b", "an entity stays text"},
      {"caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x98\x80",
       "UTF-8 kept"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b", "a stray byte"},
      {"\xc0\xbc", "\xef\xbf\xbd\xef\xbf\xbd", "overlong '<'"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "a surrogate"},
      {"\xe2\x80", "\xef\xbf\xbd\xef\xbf\xbd", "cut short at the end"},
      {std::string("a\0b", 3), "a\xef\xbf\xbd" "b", "NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(escape_html(c.text), c.html);
  }
}

TEST(ErrorPage, SaysWhatFailedAboutWhichHost) {
  const struct {
    LoadFailure kind;
    const char* heading;
  } cases[] = {
      {LoadFailure::kOffline, "You are offline"},
      {LoadFailure::kNameNotResolved, "nuve.example could not be found"},
      {LoadFailure::kRefused, "nuve.example refused to connect"},
      {LoadFailure::kTimedOut, "nuve.example took too long to answer"},
      {LoadFailure::kInsecure, "The connection to nuve.example is not secure"},
      {LoadFailure::kOther, "nuve.example could not be reached"},
  };
  for (const auto& c : cases) {
    // The address has a port, path, query and fragment, none of which may show up in the heading:
    // it names the host alone.
    FailedLoad failed{c.kind, "https://nuve.example:8443/a?b#c", ""};
    EXPECT_EQ(error_heading(failed), c.heading);
    const std::string page = error_page_html(failed, "NUVE");
    // The page must carry the very heading that error_heading returns, inside its h1.
    EXPECT_NE(page.find(std::string("<h1>") + c.heading + "</h1>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find(">Try again</a>"), std::string::npos);
  }
}

// What the page shows comes from the engine and from the address the page
// tried to reach: none of it may become markup, and the link can only lead
// back to a web address.
TEST(ErrorPage, HostileAddressAndDetailStayText) {
  // The address tries to close the href attribute and the detail tries to close its paragraph, so
  // both an attribute and body text are covered.
  FailedLoad failed{LoadFailure::kRefused,
                    "https://nuve.example/\"><script>x()</script>?q='<b>",
                    "</p><img src=x onerror=alert(1)>"};
  const std::string page = error_page_html(failed, "NUVE");
  EXPECT_EQ(page.find("<script"), std::string::npos) << page;
  EXPECT_EQ(page.find("<img"), std::string::npos) << page;
  EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;/p&gt;&lt;img src=x onerror=alert(1)&gt;"),
            std::string::npos);
  // The hostile address is still a web address, so it keeps its link; the quote is escaped and
  // cannot end the attribute.
  EXPECT_NE(page.find("href=\"https://nuve.example/&quot;&gt;&lt;script&gt;"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos)
      << "the page's own policy forbids script";

  for (const char* address : {"javascript:alert(1)", "data:text/html,<b>x",
                              "file:///nowhere", "not a url"}) {
    const std::string other =
        error_page_html({LoadFailure::kOther, address, ""}, "NUVE");
    // For these the page is still made, only without a link to follow.
    EXPECT_EQ(other.find("href="), std::string::npos) << address;
  }
}

}  // namespace
}  // namespace nuve::shell
