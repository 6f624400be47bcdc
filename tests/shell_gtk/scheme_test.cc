/*
 * Checks two readings of a URL: which nuve: addresses map to a local asset path, and which URLs
 * would run script. The first decodes the path only once scheme and authority are exactly those of
 * the local origin; the second looks at the scheme alone, after dropping characters that a URL
 * parser ignores.
 */
#include "shell/gtk/scheme.h"

#include <gtest/gtest.h>

namespace nuve::shell::gtk {
namespace {

struct PathCase {
  const char* uri;
  std::optional<std::string> path;
  const char* why;
};

TEST(LocalAssetPath, AcceptsOnlyTheLocalOrigin) {
  const PathCase cases[] = {
      {"nuve://localhost/", "/", "root"},
      {"nuve://localhost", "", "no path"},
      {"nuve://localhost/index.html?x=1#top", "/index.html",
       "query and fragment are not part of the path"},
      {"nuve://localhost/a%20b/c.css", "/a b/c.css", "escapes decoded"},
      {"nuve://localhost/%2e%2E/x", "/x",
       "encoded dot segments are resolved like plain ones"},
      {"nuve://localhost/%00", std::nullopt, "escaped NUL"},
      {"nuve://localhost/%zz", std::nullopt, "broken escape"},
      {"nuve://localhost:8080/", std::nullopt, "a port is another origin"},
      {"nuve://user@localhost/", std::nullopt, "user info"},
      {"nuve://evil.example/", std::nullopt, "other host"},
      {"nuve://localhost.evil/", std::nullopt, "host with suffix"},
      {"http://localhost/", std::nullopt, "other scheme"},
      {"nuve:/localhost/", std::nullopt, "no authority"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(local_asset_path(c.uri), c.path) << c.uri;
  }
  // A null URI is a permitted argument and counts as refused.
  EXPECT_EQ(local_asset_path(nullptr), std::nullopt);
}

struct ScriptCase {
  // A view carries its length, so the row with a leading NUL reaches the function whole; without
  // the sv suffix that literal would arrive as an empty string.
  std::string_view url;
  bool script;
  const char* why;
};

TEST(IsScriptUrl, ReadsTheSchemeAsTheUrlStandardDoes) {
  using namespace std::string_view_literals;
  const ScriptCase cases[] = {
      {"javascript:alert(1)", true, "plain"},
      {"JavaScript:alert(1)", true, "case folded"},
      {" \x01javascript:x", true, "leading controls and spaces skipped"},
      {"java\tscr\nipt:x", true, "tabs and newlines ignored"},
      {"\0javascript:x"sv, true, "leading NUL skipped"},
      {"javascript:", true, "empty script"},
      {"java script:x", false, "a space inside is kept"},
      {"javascripts:x", false, "longer scheme"},
      {"vbscript:x", false, "other scheme"},
      {"javascript", false, "no colon"},
      {"https://example.test/javascript:x", false, "in the path"},
      {"data:text/html,javascript:x", false, "data URL"},
      {"", false, "empty"},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(is_script_url(c.url), c.script);
  }
}

}  // namespace
}  // namespace nuve::shell::gtk
