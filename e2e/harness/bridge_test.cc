// Page calls as the real engine delivers them: every frame is judged by its
// own origin and by the top document it sits in.

#include <map>
#include <string>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;
using BridgeTest = E2eTest;

// Navigates the page a moment after its result is reported.
const std::string kGo = "setTimeout(() => { location.href = ";

// The "frame-call" reports of `names` since `since`, by name, in whatever
// order the frames made them; missing ones are absent.
std::map<std::string, json> frame_calls(
    const Site& site, Site::Mark since,
    std::initializer_list<const char*> names) {
  std::map<std::string, json> found;
  for (const char* name : names) {
    if (auto report = site.find_report("frame-call", since, kStepTimeout,
                                       {{"name", name}})) {
      found[name] = *report;
    }
  }
  return found;
}

TEST_F(BridgeTest, FramesAreJudgedByTheirOwnOriginAndTheirTop) {
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(start(program_path()));
  ASSERT_NE(wait_window(), 0u);
  ASSERT_TRUE(site_->take_report("loaded", kStartTimeout, {{"host", "nuve.test"}}))
      << diagnostics();

  // A site page with frames of its own, of www, of a foreign site and a
  // sandboxed one of its own origin.
  Site::Mark since = site_->mark();
  ASSERT_TRUE(site_->run("main", kGo + "'/frames'; }, 50)", kStepTimeout));
  auto calls = frame_calls(*site_, since, {"same-origin", "www", "foreign", "sandboxed"});
  ASSERT_EQ(calls.size(), 4u) << diagnostics();
  EXPECT_EQ(calls["same-origin"]["value"], "NUVE") << calls["same-origin"].dump();
  EXPECT_EQ(calls["www"]["value"], "NUVE") << calls["www"].dump();
  EXPECT_EQ(calls["foreign"]["error"],
            "Command shell.app.name not allowed by ACL")
      << calls["foreign"].dump();
  EXPECT_EQ(calls["sandboxed"]["error"],
            "Command shell.app.name not allowed by ACL")
      << calls["sandboxed"].dump();

  // A foreign page framing the site cannot call through it.
  since = site_->mark();
  auto back = site_->run("main", kGo + "'https://evil.test/frames'; }, 50)",
                         kStepTimeout);
  ASSERT_TRUE(back);
  auto framed = frame_calls(*site_, since, {"site-in-foreign"});
  ASSERT_EQ(framed.size(), 1u) << diagnostics();
  EXPECT_EQ(framed["site-in-foreign"]["ok"], false);
  EXPECT_EQ(framed["site-in-foreign"]["error"],
            "Command shell.app.name not allowed by ACL");
}

}  // namespace
}  // namespace nuve::e2e
