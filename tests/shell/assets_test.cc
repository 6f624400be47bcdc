/*
 * Checks how a request path is matched to an entry of the embedded asset table. A small table
 * whose contents name their own entries shows which candidate answered. Further tests cover the
 * MIME type that comes with the entry and tables that have no start page to fall back on.
 */
#include "core/assets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace nuve::shell {
namespace {

// Content names the entry that answered.
AssetTable fixture() {
  // `/guide` and `/x` each have two possible matches, so a changed lookup order would serve
  // different content.
  return {
      {"/index.html", {"index", "text/html"}},
      {"/about.html", {"about", "text/html"}},
      {"/docs/index.html", {"docs", "text/html"}},
      {"/guide.html", {"guide.html", "text/html"}},
      {"/guide/index.html", {"guide/index", "text/html"}},
      {"/x", {"x", "application/octet-stream"}},
      {"/x.html", {"x.html", "text/html"}},
  };
}

struct LookupCase {
  std::string_view path;
  // Expected content, which identifies the entry and not the path asked for.
  std::string_view served;
  const char* why;
};

// The order is the exact name, P.html, P/index.html, then /index.html. For `/docs` the first two
// find nothing and `/docs/index.html` answers. `/about?tab=1#top` is first cut to `/about`, which
// then matches `/about.html`.
constexpr LookupCase kLookups[] = {
    {"", "index", "empty path is the start page"},
    {"/", "index", "root is the start page"},
    {"/index.html", "index", "exact name"},
    {"/about", "about", "P.html"},
    {"/about.html", "about", "exact name with extension"},
    {"/docs", "docs", "P/index.html"},
    {"/docs/", "docs", "trailing slash names the folder"},
    {"/x", "x", "exact name before P.html"},
    {"/guide", "guide.html", "P.html before P/index.html"},
    {"/word", "index", "unknown word falls back to the start page"},
    {"/a/b", "index", "unknown nested path falls back"},
    {"/missing.png", "index", "unknown file falls back too"},
    {"/about?tab=1#top", "about", "query and fragment are not part of P"},
    {"/?q=1", "index", "root with a query"},
    {"/#frag", "index", "root with a fragment"},
    {"about", "about", "path without its leading slash"},
    {"/About", "index", "names are case-sensitive"},
};

TEST(LookupAsset, FollowsTheLookupOrder) {
  const AssetTable table = fixture();
  for (const LookupCase& c : kLookups) {
    SCOPED_TRACE(c.why);
    std::optional<Asset> asset = lookup_asset(table, c.path);
    // Stops here on an empty result, since the next line dereferences it.
    ASSERT_TRUE(asset.has_value()) << c.path;
    EXPECT_EQ(asset->content, c.served) << c.path;
  }
}

TEST(LookupAsset, KeepsTheMimeTypeOfTheEntryFound) {
  const AssetTable table = fixture();
  EXPECT_EQ(lookup_asset(table, "/x")->mime_type, "application/octet-stream");
  // The type comes from the fallback entry, so an unknown path is answered as HTML.
  EXPECT_EQ(lookup_asset(table, "/nothing")->mime_type, "text/html");
}

// The fallback is itself an entry of the table: without `/index.html`, unknown paths and even the
// root give an empty result.
TEST(LookupAsset, WithoutAnIndexOnlyExistingNamesAnswer) {
  const AssetTable table = {{"/x", {"x", "text/plain"}}};
  EXPECT_EQ(lookup_asset(table, "/x")->content, "x");
  EXPECT_FALSE(lookup_asset(table, "/"));
  EXPECT_FALSE(lookup_asset(table, ""));
  EXPECT_FALSE(lookup_asset(table, "/y"));
  EXPECT_FALSE(lookup_asset(AssetTable{}, "/"));
}

}  // namespace
}  // namespace nuve::shell
