#include "shell/port/retry.h"

#include <gtest/gtest.h>

namespace nuve::shell {
namespace {

constexpr int64_t kSecond = 1'000'000;

// A network that comes back every second: the page is retried at once,
// then after 5, 10, 20, ... seconds, never more often, and never less
// often than every 5 minutes.
TEST(RetryBackoff, AFlappingNetworkRetriesLessAndLessOften) {
  RetryBackoff backoff;
  std::vector<int64_t> retried;
  for (int64_t t = 0; t <= 700; ++t) {
    if (backoff.take(t * kSecond)) retried.push_back(t);
  }
  const std::vector<int64_t> expected = {0,   5,   15,  35,  75,
                                         155, 315, 615};
  EXPECT_EQ(retried, expected);
}

TEST(RetryBackoff, ALoadedPageStartsOver) {
  RetryBackoff backoff;
  EXPECT_TRUE(backoff.take(100 * kSecond));
  EXPECT_FALSE(backoff.take(101 * kSecond));
  backoff.reset();
  EXPECT_TRUE(backoff.take(101 * kSecond));
  EXPECT_FALSE(backoff.take(105 * kSecond));
  EXPECT_TRUE(backoff.take(106 * kSecond));
}

}  // namespace
}  // namespace nuve::shell
