// The demo site (demo/) in nuve-desktop-e2e, as a developer of the service
// meets it: a link of the feed opens in the in-app browser below the
// toolbar, which draws itself from "nuve-page" (address, title, spinner,
// back and forward enabled or not) and whose buttons steer it. The site is served with the tests' page
// script added (site/demo_site.js), so the tests press the buttons from
// the pages themselves.

#include <fstream>
#include <sstream>
#include <string>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

constexpr int kToolbar = 56;                        // the demo's strip
constexpr Rgb kToolbarColour{0x17, 0x16, 0x1c};     // demo/site/style.css
constexpr Rgb kElsewhereColour{0xfb, 0xf7, 0xee};   // demo/elsewhere/style.css
constexpr Rgb kElsewhereHeader{0xef, 0xe6, 0xd2};   // its header band

std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The documentation's worked example is the demo's toolbar, character for
// character, so what the docs show is what this file's test runs.
TEST(DemoSite, CarriesTheDocumentedToolbarExample) {
  const std::string docs = read_text(NUVE_E2E_PAGE_API_DOC);
  const std::string page = read_text(NUVE_E2E_DEMO_INDEX);
  const size_t section = docs.find("## A worked example");
  ASSERT_NE(section, std::string::npos) << "the docs have no worked example";
  const std::string fence = "```html\n";
  const size_t start = docs.find(fence, section);
  ASSERT_NE(start, std::string::npos);
  const size_t end = docs.find("```", start + fence.size());
  ASSERT_NE(end, std::string::npos);
  const std::string example =
      docs.substr(start + fence.size(), end - start - fence.size());
  EXPECT_NE(page.find(example), std::string::npos)
      << "demo/site/index.html does not hold the example as written:\n"
      << example;
}

class DemoTest : public E2eTest {
 protected:
  void start_demo() {
    ASSERT_NO_FATAL_FAILURE(start_site("", NUVE_E2E_DEMO_SITE_JS));
    ASSERT_NO_FATAL_FAILURE(start(program_path()));
    window_ = wait_window();
    ASSERT_NE(window_, 0u);
    ASSERT_TRUE(
        site_->find_report("loaded", 0, kStartTimeout, {{"host", "nuve.test"}}))
        << "the demo's feed did not load\n"
        << diagnostics();
  }

  // Presses a button or follows a link of the page on `channel`, by id.
  void press(std::string_view channel, std::string_view id) {
    json result = run(channel, "document.getElementById(" + json(id).dump() +
                                   ").click(); return true;");
    EXPECT_EQ(result["ok"], true) << id << ": " << result.dump();
  }

  // Waits for the in-app browser's page at `href` since `since`.
  void expect_lands_on(std::string_view href, Site::Mark since) {
    EXPECT_TRUE(
        site_->find_report("loaded", since, kStepTimeout, {{"href", href}}))
        << "no page at " << href << " loaded\n"
        << diagnostics();
  }

  // The feed's toolbar once it is as `want` says, or as it is when the page
  // gave up waiting: the address line, the title, whether back and forward
  // are enabled, whether the spinner and the toolbar are hidden, and the
  // page's viewport height. Only the members `want` names are compared.
  json toolbar_once(const json& want) {
    const std::string script =
        "const want = " + want.dump() +
        ";\n"
        "const byId = (id) => document.getElementById(id);\n"
        "const state = () => ({\n"
        "  address: byId('address').value, title: byId('title').textContent,\n"
        "  back: !byId('back').disabled, forward: !byId('forward').disabled,\n"
        "  spinner: !byId('spinner').hidden, hidden: byId('toolbar').hidden,\n"
        "  innerHeight});\n"
        "const until = Date.now() + 10000;\n"
        "const done = (s) => Object.keys(want).every((k) => s[k] === want[k]);\n"
        "while (!done(state()) && Date.now() < until) await pause(50);\n"
        "const s = state();\n"
        "return Object.fromEntries(Object.keys(want).map((k) => [k, s[k]]));";
    return run("main", script)["value"];
  }
  // The toolbar over a page of the long read, loaded.
  static json toolbar(std::string_view address, int page, bool back,
                      bool forward) {
    return {{"address", address},
            {"title", "A long read, page " + std::to_string(page) +
                          " of 3 · elsewhere.test"},
            {"back", back},
            {"forward", forward},
            {"spinner", false},
            {"innerHeight", kToolbar},
            {"hidden", false}};
  }
  void expect_toolbar(const json& want) { EXPECT_EQ(toolbar_once(want), want); }
};

TEST_F(DemoTest, FeedLinkOpensBelowToolbarThatFollowsAndSteersIt) {
  ASSERT_NO_FATAL_FAILURE(start_demo());

  // A link of the feed opens in the in-app browser below the strip.
  Site::Mark mark = site_->mark();
  press("main", "long-read");
  expect_lands_on("https://elsewhere.test/long-read", mark);
  expect_toolbar(toolbar("https://elsewhere.test/long-read", 1, false, false));
  // The strip's top rows (above its buttons) are the toolbar's; the outside
  // page's header band starts right at y=56, its body fills the rest.
  auto split = [](const Image& i) {
    return share_near(i, kToolbarColour, 3, 0, 0, -1, 8) > 0.95 &&
           near(i.at(0, kToolbar), kElsewhereHeader, 3) &&
           near(i.at(i.width - 1, kToolbar), kElsewhereHeader, 3) &&
           share_near(i, kElsewhereColour, 3, 0, kToolbar) > 0.6;
  };
  auto image = wait_for_pixels(window_, split);
  EXPECT_TRUE(image && split(*image))
      << "expected the toolbar above y=" << kToolbar
      << " and the outside page below; " << keep(image);

  // A link inside the in-app browser: the address line follows.
  mark = site_->mark();
  press("inapp", "next");
  expect_lands_on("https://elsewhere.test/long-read-2", mark);
  expect_toolbar(
      toolbar("https://elsewhere.test/long-read-2", 2, true, false));

  mark = site_->mark();
  press("main", "back");
  expect_lands_on("https://elsewhere.test/long-read", mark);
  expect_toolbar(toolbar("https://elsewhere.test/long-read", 1, false, true));

  mark = site_->mark();
  press("main", "forward");
  expect_lands_on("https://elsewhere.test/long-read-2", mark);
  const json second =
      toolbar("https://elsewhere.test/long-read-2", 2, true, false);
  expect_toolbar(second);

  // The feed reloads while the in-app browser is open: its toolbar draws
  // itself again from what the in-app browser shows.
  mark = site_->mark();
  EXPECT_EQ(run("main", "setTimeout(() => location.reload(), 0); return 1;")
                ["value"], 1);
  ASSERT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"host", "nuve.test"}}))
      << diagnostics();
  expect_toolbar(second);

  // Close: the toolbar goes and the feed has the whole window again.
  press("main", "close");
  const json closed = {{"address", "https://elsewhere.test/long-read-2"},
                       {"innerHeight", 840},
                       {"hidden", true}};
  EXPECT_EQ(toolbar_once(closed), closed);

  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
