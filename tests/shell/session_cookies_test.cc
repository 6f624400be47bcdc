/*
 * Checks how session cookies return to a restarted network process. One function compares the held
 * cookies with those present by name, host and path and picks what is missing; the limit decides
 * from the time alone whether another restore is allowed. Neither needs a real cookie store or
 * clock.
 */
#include "shell/port/session_cookies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuve::shell {
namespace {

constexpr int64_t kSecond = 1'000'000;

TEST(SessionCookies, OnlyWhatTheNewProcessLacksIsGivenBack) {
  const CookieKey sid{"sid", "nuve.test", "/"};
  const CookieKey cart{"cart", "nuve.test", "/shop"};
  const struct {
    std::vector<CookieKey> held;
    std::vector<CookieKey> present;
    // Positions in held, not keys: {1} with sid and cart held means that only cart is given back.
    std::vector<size_t> given;
    const char* why;
  } cases[] = {
      {{sid, cart}, {}, {0, 1}, "a fresh process lacks every one"},
      {{sid, cart}, {{"kept", "nuve.test", "/"}}, {0, 1},
       "cookies loaded from disk take no session cookie's place"},
      {{sid, cart}, {sid}, {1}, "one set again since the restart stays as set"},
      {{sid, cart}, {cart, sid}, {}, "nothing to give: nothing is overwritten"},
      {{sid}, {{"sid", ".nuve.test", "/"}}, {0},
       "a domain cookie is not the host's own cookie of that name"},
      {{sid}, {{"sid", "nuve.test", "/app"}}, {0}, "another path"},
      {{sid}, {{"sid", "www.nuve.test", "/"}}, {0}, "another host"},
      {{sid, cart, sid}, {}, {0, 1}, "a key held twice is given once"},
      {{}, {sid}, {}, "nothing held (a deleted cookie is not in the copy)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(cookies_to_give_back(c.held, c.present), c.given);
  }
}

// A network process that dies at every start is restored into three times,
// then left alone until fewer than three restores fall in the last minute.
TEST(SessionCookies, RestoresOfAProcessThatKeepsDyingAreCapped) {
  RestoreLimit limit;
  std::vector<int64_t> restored;
  // Restores at 0, 2 and 4 s fill the minute. At 60 s the first still counts, so the next one
  // falls at 62 s. Refused tries are not counted, or a process tried every 2 s would never be
  // restored again.
  for (int64_t t = 0; t <= 130; t += 2)
    if (limit.allow(t * kSecond)) restored.push_back(t);
  const std::vector<int64_t> expected = {0, 2, 4, 62, 64, 66, 124, 126, 128};
  EXPECT_EQ(restored, expected);
}

}  // namespace
}  // namespace nuve::shell
