// What pages are refused, and what the user's engine switches still do:
// permission requests are denied in both webviews, and the engine's own
// environment workarounds reach it untouched.

#include <fstream>
#include <sstream>
#include <string>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

// Asks for what a page would put to the user; each answer as text.
constexpr char kAskForPermissions[] = R"(
const answers = {};
answers.notification = await Notification.requestPermission();
answers.location = await new Promise((resolve) => {
  navigator.geolocation.getCurrentPosition(
      () => resolve('position'), (e) => resolve('error ' + e.code),
      {timeout: 8000});
});
try {
  answers.clipboard = 'read ' + (await navigator.clipboard.readText());
} catch (e) {
  answers.clipboard = 'refused';
}
return answers;
)";

class PageLimitsTest : public E2eTest {};

TEST_F(PageLimitsTest, PermissionRequestsAreDeniedInBothWebviews) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test"));
  for (const char* channel : {"main", "inapp"}) {
    SCOPED_TRACE(channel);
    const json result = run(channel, kAskForPermissions);
    ASSERT_EQ(result["ok"], true) << result.dump();
    const json& answers = result["value"];
    EXPECT_EQ(answers["notification"], "denied") << answers.dump();
    EXPECT_EQ(answers["location"], "error 1")  // PERMISSION_DENIED
        << answers.dump();
    EXPECT_EQ(answers["clipboard"], "refused") << answers.dump();
  }
  close_and_expect_clean_exit(window_);
}

// The environment of a process as it was started.
std::string environment_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(PageLimitsTest, EngineWorkaroundsFromTheEnvironmentReachTheEngine) {
  session_env_ = {"WEBKIT_DISABLE_DMABUF_RENDERER=1",
                  "WEBKIT_DISABLE_COMPOSITING_MODE=1"};
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  // Still painted, without compositing.
  auto painted = [](const Image& i) {
    return share_near(i, kSiteRootColour, 4) > 0.9;
  };
  auto image = wait_for_pixels(window_, painted);
  EXPECT_TRUE(image && painted(*image)) << keep(image);
  // The web process was started with the user's settings as they were.
  const auto web = descendants(program_->pid(), "WebKitWebProces");
  ASSERT_FALSE(web.empty()) << diagnostics();
  const std::string environment = environment_of(web.front());
  for (const std::string& setting : session_env_) {
    EXPECT_NE(environment.find(setting + '\0'), std::string::npos)
        << setting << " did not reach the web process";
  }
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
