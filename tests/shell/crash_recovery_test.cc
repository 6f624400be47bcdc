#include "shell/port/crash_recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuve::shell {
namespace {

constexpr int64_t kSecond = 1'000'000;

// A page that kills its process every second is reloaded three times, then
// left on our page until the crashes of the last 30 s are fewer than three.
TEST(CrashRecovery, ReloadsAreCappedWithinTheWindow) {
  CrashRecovery recovery;
  std::vector<int64_t> reloaded;
  for (int64_t t = 0; t <= 70; ++t) {
    if (recovery.reload(AfterCrash::kReload, t * kSecond))
      reloaded.push_back(t);
  }
  const std::vector<int64_t> expected = {0, 1, 2, 31, 32, 33, 62, 63, 64};
  EXPECT_EQ(reloaded, expected);
}

TEST(CrashRecovery, AWebviewThatShowsThePageNeverReloads) {
  CrashRecovery recovery;
  for (int64_t t = 0; t < 5; ++t)
    EXPECT_FALSE(recovery.reload(AfterCrash::kErrorPage, t * 60 * kSecond));
  // Crashes shown as a page use up none of the reloads.
  EXPECT_TRUE(recovery.reload(AfterCrash::kReload, 301 * kSecond));
}

// Says what happened to which page, why when the engine said why, and
// offers to reload the very address the page had.
TEST(CrashRecovery, ThePageSaysWhatHappenedAndReloads) {
  const struct {
    ProcessEnd end;
    const char* heading;
    const char* words;
  } cases[] = {
      {ProcessEnd::kCrashed, "evil.test stopped working", "stopped working"},
      {ProcessEnd::kOutOfMemory, "evil.test ran out of memory",
       "too much of this computer&#39;s memory"},
  };
  for (const auto& c : cases) {
    const FailedLoad failed =
        crash_failure(c.end, "https://evil.test/a?b=1#c");
    EXPECT_EQ(failed.url, "https://evil.test/a?b=1#c");
    EXPECT_EQ(error_heading(failed), c.heading);
    const std::string page = error_page_html(failed, "NUVE");
    EXPECT_NE(page.find(c.words), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"https://evil.test/a?b=1#c\">Reload</a>"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("Try again"), std::string::npos) << page;
  }
  // A page with no web address (about:blank) has nothing to reload.
  const std::string blank =
      error_page_html(crash_failure(ProcessEnd::kCrashed, "about:blank"), "NUVE");
  EXPECT_EQ(blank.find("Reload</a>"), std::string::npos) << blank;
}

}  // namespace
}  // namespace nuve::shell
