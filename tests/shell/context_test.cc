// The context generated for the test domain, checked against the values the
// program must be built with.
#include "generated_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/access.h"
#include "core/assets.h"
#include "url/url.h"

namespace nuve {
namespace {

// The domain comes from the build as a macro, so expected addresses are put together from it and
// the tests hold for whichever domain the context was generated for.
constexpr std::string_view kDomain = NUVE_TEST_DOMAIN;

// Binary mode keeps the bytes as they are on disk, which the size and line-end checks rely on. A
// file that cannot be opened marks the test failed but does not stop it: the caller goes on with
// an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The context is built once for the whole suite and shared by its tests through a const reference,
// so no test can change what the next one sees.
class ContextTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    context_ = new shell::AppContext(make_context());
  }
  static void TearDownTestSuite() { delete context_; }
  static const shell::AppContext& context() { return *context_; }

 private:
  // Static, because SetUpTestSuite runs before any fixture object exists; it is null until then.
  static shell::AppContext* context_;
};

shell::AppContext* ContextTest::context_ = nullptr;

TEST_F(ContextTest, Identity) {
  EXPECT_EQ(context().product_name, "NUVE");
  EXPECT_EQ(context().version_text, "0.1.0");
  // The parsed version is checked apart from its text: "0.1.0" must split into 0, 1 and 0, with no
  // pre-release or build part.
  EXPECT_EQ(context().version.major, 0u);
  EXPECT_EQ(context().version.minor, 1u);
  EXPECT_EQ(context().version.patch, 0u);
  EXPECT_EQ(context().version.pre, "");
  EXPECT_EQ(context().version.build, "");
  EXPECT_EQ(context().identifier, "com.brenholt.desktop");
}

TEST_F(ContextTest, PackageInformation) {
  EXPECT_EQ(context().package.name, "nuve-desktop");
  // The dash is U+2014 EM DASH: 37 bytes in all.
  EXPECT_EQ(context().package.description,
            "NUVE Desktop \xE2\x80\x94 native browser shell");
  // The text has 34 one-byte characters and the dash takes three bytes, 34 + 3 = 37; a dash
  // re-encoded on its way through the generator would change the sum.
  EXPECT_EQ(context().package.description.size(), 37u);
}

TEST_F(ContextTest, TheOneWindow) {
  // Fatal, because windows[0] is read next and an empty list has no such element.
  ASSERT_EQ(context().windows.size(), 1u);
  const shell::WindowConfig& window = context().windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "NUVE");
  EXPECT_EQ(window.url.href(), "https://" + std::string(kDomain) + "/");
  EXPECT_EQ(window.url.scheme(), "https");
  EXPECT_EQ(window.url.hostname(), kDomain);
  EXPECT_EQ(window.url.pathname(), "/");
  EXPECT_EQ(window.inner_size, (shell::LogicalSize{1280, 840}));
  // Must hold before the optional is dereferenced on the next check.
  ASSERT_TRUE(window.min_inner_size.has_value());
  EXPECT_EQ(*window.min_inner_size, (shell::LogicalSize{380, 560}));
  EXPECT_TRUE(window.center);

  // What the configuration leaves to the shell, as the program relies on it.
  EXPECT_FALSE(window.max_inner_size.has_value());
  EXPECT_FALSE(window.position.has_value());
  EXPECT_TRUE(window.create);
  EXPECT_TRUE(window.resizable && window.closable);
  EXPECT_TRUE(window.decorations && window.visible && window.focus &&
              window.focusable);
  EXPECT_FALSE(window.fullscreen || window.maximized || window.transparent ||
               window.always_on_top || window.always_on_bottom ||
               window.skip_taskbar || window.incognito);
  EXPECT_EQ(window.theme, shell::Theme::kSystem);
  EXPECT_FALSE(window.user_agent.has_value());
  EXPECT_TRUE(window.javascript && window.drag_drop);
}

TEST_F(ContextTest, SecuritySettings) {
  EXPECT_TRUE(context().security.global_page_api);
}

TEST_F(ContextTest, PolicyHasThreeAdmissionsForEachOf98Commands) {
  const shell::AccessPolicy& policy = context().access;
  EXPECT_EQ(policy.allowed.size(), 98u);
  EXPECT_TRUE(policy.denied.empty());
  for (const auto& [name, admissions] : policy.allowed) {
    SCOPED_TRACE(name);
    // Stops the test on a wrong count, since the three entries are then read by index. Their order
    // is part of the check: local pages, the domain, then its www name.
    ASSERT_EQ(admissions.size(), 3u);
    EXPECT_EQ(admissions[0].origin.kind, shell::OriginRule::Kind::kLocal);
    EXPECT_EQ(admissions[1].origin.kind, shell::OriginRule::Kind::kPattern);
    EXPECT_EQ(admissions[2].origin.kind, shell::OriginRule::Kind::kPattern);
    EXPECT_EQ(admissions[1].origin.source,
              "https://" + std::string(kDomain) + "/*");
    EXPECT_EQ(admissions[2].origin.source,
              "https://www." + std::string(kDomain) + "/*");
    for (const shell::Admission& admission : admissions) {
      // The star admits a window of any label, so the origin alone makes the difference; the
      // origin tests below rely on this.
      EXPECT_EQ(admission.windows, std::vector<std::string>{"*"});
      EXPECT_TRUE(admission.webviews.empty());
      // A parsed pattern is there exactly when the rule is of the pattern kind; the local rule has
      // none.
      EXPECT_EQ(admission.origin.pattern.has_value(),
                admission.origin.kind == shell::OriginRule::Kind::kPattern);
    }
  }
  // The count of 98 would not notice one command swapped for another, so these are looked up by
  // name.
  for (const char* name :
       {"browser_open", "browser_back", "browser_forward", "browser_close",
        "shell.event.listen", "shell.event.unlisten", "shell.event.emit",
        "shell.event.emit_to"}) {
    EXPECT_TRUE(policy.allowed.contains(name)) << name;
  }
}

// The shell's default sets in the configuration: the size of each area, all
// of them granted, and none that changes a window or webview other than by
// toggling maximize.
TEST_F(ContextTest, ShellDefaultSetsByArea) {
  const nlohmann::json defaults = nlohmann::json::parse(
      read_file(std::string(NUVE_CONFIG_DIR) + "/access/shell-defaults.json"));
  // The sizes add up to 94; the four browser_ commands looked up in the policy test bring that to
  // its 98.
  const std::map<std::string, size_t> expected = {
      {"application", 10}, {"events", 4},   {"images", 5},
      {"menus", 22},      {"paths", 8},    {"resources", 1},
      {"tray", 12},       {"webviews", 4}, {"windows", 28}};
  std::map<std::string, size_t> counts;
  for (const auto& [area, names] : defaults.at("sets").items()) {
    counts[area] = names.size();
    for (const auto& name : names) {
      const std::string op = name.get<std::string>();
      EXPECT_TRUE(context().access.allowed.contains(op)) << op;
      // Only these two areas are searched for verbs that change something; the others are checked
      // for their size and for being granted.
      if (area != "windows" && area != "webviews") continue;
      // Reads ("is_maximized") may name what they read.
      if (op.ends_with(".toggle_maximize") || op.find(".is_") != op.npos) {
        continue;
      }
      // A verb counts wherever it stands in the name, even inside a longer word, so a new
      // read-only operation whose name happens to contain one of these fails here too.
      for (const char* verb :
           {"set_", "show", "hide", "close", "create", "new", "destroy", "move",
            "resize", "center", "minimize", "maximize", "fullscreen", "focus",
            "start_", "reparent"}) {
        EXPECT_EQ(op.find(verb), std::string::npos) << op;
      }
    }
  }
  // Comparing whole maps also catches an area that was added or has gone, not just one whose size
  // changed.
  EXPECT_EQ(counts, expected);
}

struct OriginCase {
  std::string address;  // "{d}" stands for the domain
  bool admitted;
  const char* why;
};

std::string with_domain(std::string text) {
  const size_t at = text.find("{d}");
  if (at != std::string::npos) text.replace(at, 3, kDomain);
  return text;
}

// The refused rows each differ from an admitted address in one respect, such as scheme, port or
// host, so a failing row points at the part of the match that is too loose.
const OriginCase kOrigins[] = {
    {"https://{d}/", true, "site root"},
    {"https://{d}/home/feed?tab=1#top", true, "any path, query, fragment"},
    {"https://www.{d}/", true, "www subdomain"},
    {"https://WWW.{d}/x", true, "host case is normalised"},
    {"https://{d}:443/", true, "explicit default port"},
    {"http://{d}/", false, "plain http"},
    {"http://www.{d}/", false, "plain http on www"},
    {"https://{d}:8443/", false, "non-default port"},
    {"https://api.{d}/", false, "other subdomain"},
    {"https://www.www.{d}/", false, "subdomain of www"},
    {"https://evil{d}/", false, "domain as a suffix of another name"},
    {"https://{d}.evil.test/", false, "domain as a prefix of another name"},
    {"https://evil.test/", false, "foreign site"},
    {"wss://{d}/", false, "other scheme"},
};

// The decision the shell takes with this policy, for every command: the
// calling page's origin decides, in any window.
TEST_F(ContextTest, SiteOriginsAdmitOnlyTheServicePages) {
  for (const OriginCase& c : kOrigins) {
    const std::string address = with_domain(c.address);
    SCOPED_TRACE(std::string(c.why) + ": " + address);
    url::ParseResult page = url::parse(address);
    // Fatal, because the caller below holds a pointer into this result; page has to outlive both
    // inner loops.
    ASSERT_TRUE(page.ok());
    // Two window labels are tried, one of them not in the configuration, to show that the label
    // changes nothing.
    for (const char* window : {"main", "other"}) {
      const shell::Caller caller{"browser", window, false, &page.value()};
      for (const auto& [name, admissions] : context().access.allowed) {
        // Fatal, so that one wrong row is reported once: 14 addresses, 2 windows and 98 commands
        // make 2744 checks.
        ASSERT_EQ(shell::admits(context().access, name, caller), c.admitted)
            << name << " in window " << window;
      }
    }
  }
}

TEST_F(ContextTest, LocalPagesAreAdmittedAndUnknownCommandsRefused) {
  url::ParseResult site = url::parse("https://" + std::string(kDomain) + "/");
  ASSERT_TRUE(site.ok());
  // A local caller has no page address, so it must be admitted on the local flag alone, without
  // reading the null pointer.
  const shell::Caller local{"main", "main", true, nullptr};
  const shell::Caller remote{"main", "main", false, &site.value()};
  for (const auto& [name, admissions] : context().access.allowed) {
    EXPECT_TRUE(shell::admits(context().access, name, local)) << name;
  }
  // Neither a local page nor the site itself may call a name the policy does not list. Being in
  // the right origin is not enough, and the empty name is refused like any other.
  for (const char* name :
       {"browser_zoom", "shell.window.set_size", "shell.window.close",
        "shell.webview.create", "shell.window.hide", ""}) {
    EXPECT_FALSE(shell::admits(context().access, name, remote)) << name;
    EXPECT_FALSE(shell::admits(context().access, name, local)) << name;
  }
}

TEST_F(ContextTest, StartPageIsEmbeddedByteForByte) {
  ASSERT_EQ(context().assets.size(), 1u);
  const std::string page =
      read_file(std::string(NUVE_FRONTEND_DIR) + "/index.html");
  // The source file is pinned first: with its 15 line ends turned into CR LF it would have 418
  // bytes, and the comparison with the embedded copy would be against a changed file.
  ASSERT_EQ(page.size(), 403u);
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 15);
  EXPECT_EQ(page.find('\r'), std::string::npos);
  EXPECT_NE(page.find("<div>Loading NUVE\xE2\x80\xA6</div>\n"),
            std::string::npos);

  // Only "/index.html" names the asset. The empty path, the root and paths that match nothing must
  // fall back to the same page, still served as HTML.
  for (const char* path : {"", "/", "/index.html", "/word", "/a/b"}) {
    SCOPED_TRACE(path);
    std::optional<shell::Asset> asset =
        shell::lookup_asset(context().assets, path);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->content, page);
    EXPECT_EQ(asset->mime_type, "text/html");
  }
}

// One sampled point, x from the left and y from the top, with the colour expected there.
struct Pixel {
  uint32_t x, y;
  uint8_t r, g, b, a;
  const char* why;
};

TEST_F(ContextTest, WindowIconIs256SquareRgbaFromTheTop) {
  const shell::Icon& icon = context().icon;
  EXPECT_EQ(icon.width, 256u);
  EXPECT_EQ(icon.height, 256u);
  // 256 * 256 * 4 bytes. Fatal, because the samples below index into the buffer without a bounds
  // check.
  ASSERT_EQ(icon.rgba.size(), 262144u);
  // Channel order and row order, from the drawing in icons/make_icons.sh.
  constexpr Pixel kPixels[] = {
      {0, 0, 0, 0, 0, 0, "corner outside the rounded square"},
      {20, 128, 0xc4, 0xb5, 0xfd, 255, "violet square"},
      {90, 128, 0x0a, 0x0a, 0x0b, 255, "left stem of the N"},
      {128, 200, 0xc4, 0xb5, 0xfd, 255, "below the N"},
  };
  for (const Pixel& p : kPixels) {
    SCOPED_TRACE(p.why);
    // Four bytes a pixel, row after row without padding: the point 128, 200 starts at (200 * 256 +
    // 128) * 4 = 205312.
    const size_t at = (static_cast<size_t>(p.y) * 256 + p.x) * 4;
    EXPECT_EQ(icon.rgba[at + 0], p.r);
    EXPECT_EQ(icon.rgba[at + 1], p.g);
    EXPECT_EQ(icon.rgba[at + 2], p.b);
    EXPECT_EQ(icon.rgba[at + 3], p.a);
  }
}

}  // namespace
}  // namespace nuve
