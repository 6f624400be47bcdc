#include "shell/port/responsiveness.h"

#include <gtest/gtest.h>

namespace nuve::shell {
namespace {

constexpr int64_t kSecond = 1'000'000;

// The bar shows once a question has waited five seconds, not before, and
// later questions do not move that time on; an answer takes it away.
TEST(Responsiveness, StuckAfterFiveSecondsUntilAnswered) {
  Responsiveness page;
  EXPECT_FALSE(page.stuck(100 * kSecond));
  page.asked(10 * kSecond);
  page.asked(12 * kSecond);  // the engine's own notice, later
  EXPECT_TRUE(page.pending());
  EXPECT_FALSE(page.stuck(14 * kSecond + 999'999));
  EXPECT_TRUE(page.stuck(15 * kSecond));
  EXPECT_TRUE(page.stuck(60 * kSecond));
  page.answered();
  EXPECT_FALSE(page.pending());
  EXPECT_FALSE(page.stuck(60 * kSecond));
}

// "Wait" hides the bar for ten seconds of a page that stays stuck; a page
// that recovers and hangs again is shown stuck after five seconds, as new.
TEST(Responsiveness, WaitHidesTheBarForAWhile) {
  Responsiveness page;
  page.wait(0);  // nothing to wait for: changes nothing
  page.asked(0);
  ASSERT_TRUE(page.stuck(5 * kSecond));
  page.wait(6 * kSecond);
  EXPECT_FALSE(page.stuck(6 * kSecond));
  EXPECT_FALSE(page.stuck(15 * kSecond));
  EXPECT_TRUE(page.stuck(16 * kSecond));

  page.wait(20 * kSecond);
  page.answered();
  page.asked(21 * kSecond);
  EXPECT_FALSE(page.stuck(25 * kSecond));
  EXPECT_TRUE(page.stuck(26 * kSecond)) << "the old Wait is forgotten";
}

TEST(Responsiveness, TheBarNamesThePagesHost) {
  const struct {
    const char* url;
    const char* text;
  } cases[] = {
      {"https://Evil.TEST:8443/a?b#c", "evil.test is not responding"},
      {"https://xn--caf-dma.example/", "xn--caf-dma.example is not responding"},
      {"data:text/html,<p>x", "This page is not responding"},
      {"", "This page is not responding"},
  };
  for (const auto& c : cases) EXPECT_EQ(not_responding_text(c.url), c.text) << c.url;
}

}  // namespace
}  // namespace nuve::shell
