// The app badge (navigator.setAppBadge's native half): the argument check
// of "shell.app.set_badge", who may set it, the thinning of floods, and
// the origins the shell hands the backend for what the engine grants by
// origin alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/access.h"
#include "core/badge.h"
#include "generated_context.h"
#include "shell/app.h"
#include "shell/test/fake_backend.h"
#include "site_origin.h"

namespace nuve::shell {
namespace {

using nlohmann::json;

constexpr char kSite[] = "https://" NUVE_TEST_DOMAIN "/";

struct BadgeCase {
  json args;
  std::optional<AppBadge> badge;  // nullopt: the argument error
  const char* why;
};

TEST(ReadBadge, CountsFlagsAndArgumentErrors) {
  using Kind = AppBadge::Kind;
  const BadgeCase kCases[] = {
      {json::object(), AppBadge{Kind::kFlag, 0}, "no count: a mark"},
      {{{"count", nullptr}}, AppBadge{Kind::kFlag, 0}, "null count: a mark"},
      {{{"count", 0}}, AppBadge{}, "0 clears"},
      {{{"count", 3}}, AppBadge{Kind::kCount, 3}, "a count"},
      {{{"count", 3.0}}, AppBadge{Kind::kCount, 3}, "a whole float"},
      {{{"count", 9007199254740991ull}},
       AppBadge{Kind::kCount, 9007199254740991ull}, "the largest"},
      {{{"count", 9007199254740992ull}}, std::nullopt, "past 2^53 - 1"},
      {{{"count", -1}}, std::nullopt, "negative"},
      {{{"count", 2.5}}, std::nullopt, "a fraction (the page cuts them)"},
      {{{"count", "3"}}, std::nullopt, "a string"},
      {{{"count", true}}, std::nullopt, "a boolean"},
      {{{"count", json::array({1})}}, std::nullopt, "an array"},
      {json::array(), std::nullopt, "arguments that are no object"},
      {json(7), std::nullopt, "a bare number"},
  };
  for (const BadgeCase& c : kCases) {
    SCOPED_TRACE(c.why);
    Result<AppBadge> badge = read_badge(c.args);
    ASSERT_EQ(badge.ok(), c.badge.has_value())
        << (badge.ok() ? "accepted" : badge.error().message);
    if (badge.ok()) {
      EXPECT_EQ(badge.value(), *c.badge);
    } else {
      EXPECT_TRUE(badge.error().message.starts_with(
          "command shell.app.set_badge: argument \"count\" must be"))
          << badge.error().message;
    }
  }
}

class BadgeAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = run_app(Builder(), make_context(), backend_);
    ASSERT_TRUE(built.ok()) << built.error().message;
    app_.emplace(built.value());
  }
  void TearDown() override { backend_->close_all_windows(); }

  std::shared_ptr<FakeAnswer> set_badge(const json& args,
                                        const std::string& document) {
    backend_->commit("main", document);
    const json body = {{"cmd", kSetBadgeCommand}, {"args", args}};
    return backend_->page_call("main", body.dump(), document);
  }

  std::vector<std::string> badge_log() const {
    std::vector<std::string> seen;
    for (const std::string& entry : backend_->log())
      if (entry.starts_with("set_badge(")) seen.push_back(entry);
    return seen;
  }

  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  std::optional<AppHandle> app_;
};

// The site's pages set and clear it; a foreign page in the window is
// refused by the access check and the desktop hears nothing.
TEST_F(BadgeAppTest, TheSiteSetsItAForeignPageIsRefused) {
  auto foreign = set_badge({{"count", 5}}, "https://evil.test/");
  backend_->pump();
  EXPECT_TRUE(foreign->answered && !foreign->ok);
  EXPECT_EQ(foreign->value, "Command shell.app.set_badge not allowed by ACL");
  EXPECT_TRUE(badge_log().empty());

  auto set = set_badge({{"count", 3}}, kSite);
  backend_->pump();
  EXPECT_TRUE(set->ok) << set->value;
  EXPECT_EQ(set->value, "null");
  backend_->advance_time(kBadgeInterval);
  auto cleared = set_badge({{"count", 0}}, kSite);
  backend_->pump();
  EXPECT_TRUE(cleared->ok) << cleared->value;
  auto wrong = set_badge({{"count", -2}}, kSite);
  backend_->pump();
  EXPECT_FALSE(wrong->ok);
  EXPECT_EQ(badge_log(),
            (std::vector<std::string>{"set_badge(3)", "set_badge(none)"}));
}

// Ten thousand updates in a burst: every call is answered, the desktop
// hears the first at once and the newest once the interval is over, and a
// value that came and went within it is no change.
TEST_F(BadgeAppTest, AFloodIsThinnedToTheNewestOncePerInterval) {
  std::vector<std::shared_ptr<FakeAnswer>> answers;
  for (int i = 1; i <= 10000; ++i)
    answers.push_back(set_badge({{"count", i}}, kSite));
  backend_->pump();
  for (const auto& answer : answers) ASSERT_TRUE(answer->ok) << answer->value;
  EXPECT_EQ(badge_log(), std::vector<std::string>{"set_badge(1)"});
  backend_->advance_time(kBadgeInterval);
  EXPECT_EQ(badge_log(), (std::vector<std::string>{"set_badge(1)",
                                                   "set_badge(10000)"}));

  // Set and cleared back within one interval: nothing more goes.
  set_badge({{"count", 7}}, kSite);
  set_badge(json::object(), kSite);
  set_badge({{"count", 10000}}, kSite);
  backend_->pump();
  backend_->advance_time(kBadgeInterval * 4);
  EXPECT_EQ(badge_log().size(), 2u) << badge_log().back();
}

// The origins the engine grants notifications and the badge script to are
// the site's two, as the program's policy admits them.
TEST_F(BadgeAppTest, TheBackendIsToldTheSitesTwoOrigins) {
  EXPECT_EQ(backend_->site_origins(),
            (std::vector<std::string>{"https://" NUVE_TEST_DOMAIN,
                                      "https://www." NUVE_TEST_DOMAIN}));
}

struct OriginCase {
  std::string pattern;
  std::vector<std::string> windows;
  bool whole;
  const char* why;
};

// Only a pattern that admits every page of one https origin, in every
// window, makes that origin one the engine may trust by origin alone.
TEST(WholeSiteOrigins, OnlyWholeHttpsOriginsInEveryWindow) {
  const OriginCase kCases[] = {
      {"https://a.test/*", {"*"}, true, "the whole origin"},
      {"https://a.test/*", {"main", "*"}, true, "every window among others"},
      {"https://a.test/*", {"main"}, false, "one window only"},
      {"http://a.test/*", {"*"}, false, "plain http"},
      {"https://a.test:8443/*", {"*"}, false, "another port"},
      {"https://*.a.test/*", {"*"}, false, "a wildcard host"},
      {"https://:sub.a.test/*", {"*"}, false, "a named host part"},
      {"https://a.test/app/*", {"*"}, false, "one path only"},
      {"https://a.test/*#top", {"*"}, false, "one fragment only"},
      {"https://a.test:*/*", {"*"}, false, "any port"},
  };
  for (const OriginCase& c : kCases) {
    SCOPED_TRACE(c.why);
    AccessPolicy policy;
    policy.allowed["op"].push_back({site(c.pattern), c.windows, {}});
    const std::vector<std::string> expected =
        c.whole ? std::vector<std::string>{"https://a.test"}
                : std::vector<std::string>{};
    EXPECT_EQ(whole_site_origins(policy, "op"), expected);
  }
}

TEST(WholeSiteOrigins, LocalOriginsDenialsAndRepeats) {
  AccessPolicy policy;
  OriginRule local;
  policy.allowed["op"].push_back({local, {"*"}, {}});
  policy.allowed["op"].push_back({site("https://a.test/*"), {"*"}, {}});
  policy.allowed["op"].push_back({site("https://a.test/*"), {"*"}, {}});
  policy.allowed["op"].push_back({site("https://www.a.test/*"), {"*"}, {}});
  EXPECT_EQ(whole_site_origins(policy, "op"),
            (std::vector<std::string>{"https://a.test", "https://www.a.test"}));
  EXPECT_TRUE(whole_site_origins(policy, "other").empty());
  policy.denied["op"].push_back({site("https://evil.test/*"), {"*"}, {}});
  EXPECT_TRUE(whole_site_origins(policy, "op").empty())
      << "a command with any deny entry is trusted nowhere by origin alone";
}

}  // namespace
}  // namespace nuve::shell
