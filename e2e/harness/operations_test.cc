// The shell's window queries as the site's own page reads them, checked
// against what the X server says of the same window.

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

class OperationsTest : public E2eTest {
 protected:
  // Asks the site root for each of `names` (window operations unless they
  // name their area) and answers {name: value}.
  json ask(const std::vector<std::string>& names) {
    const std::string script =
        "const answers = {};\n"
        "for (const name of " +
        json(names).dump() +
        ") {\n"
        "  const area = name.includes('.') ? 'shell.' : 'shell.window.';\n"
        "  answers[name] = await window.nuve.invoke(area + name);\n"
        "}\n"
        "return answers;";
    auto result = site_->run("main", script, kStepTimeout);
    if (!result) {
      ADD_FAILURE() << "the site root ran no queries\n" << diagnostics();
      return json::object();
    }
    EXPECT_EQ((*result)["ok"], true) << result->dump();
    return result->value("value", json::object());
  }

};

json position(int x, int y) { return {{"x", x}, {"y", y}}; }
json size(int width, int height) {
  return {{"width", width}, {"height", height}};
}

TEST_F(OperationsTest, WindowQueriesAgreeWithTheXServer) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  const Geometry g = geometry(x(), window_);
  json answers = ask(
      {"inner_size", "outer_size", "inner_position", "outer_position",
       "min_inner_size", "scale_factor", "title", "is_maximized", "is_visible",
       "is_decorated", "list", "current", "available_monitors",
       "current_monitor", "primary_monitor", "webview.list", "webview.size"});
  EXPECT_EQ(answers["inner_size"], size(1280, 840));
  // No window manager: no frame, so the client area is the whole window.
  EXPECT_EQ(answers["outer_size"], size(g.width, g.height));
  EXPECT_EQ(answers["outer_position"], position(g.x, g.y));
  EXPECT_EQ(answers["inner_position"], position(g.x, g.y));
  EXPECT_EQ(answers["min_inner_size"], size(380, 560));
  EXPECT_EQ(answers["scale_factor"], 1.0);
  EXPECT_EQ(answers["title"], "NUVE");
  EXPECT_EQ(answers["is_maximized"], false);
  EXPECT_EQ(answers["is_visible"], true);
  EXPECT_EQ(answers["is_decorated"], true);
  EXPECT_EQ(answers["list"], json({"main"}));
  EXPECT_EQ(answers["current"], "main");
  EXPECT_EQ(answers["webview.list"],
            json::parse(R"([{"label":"main","window":"main"}])"));
  EXPECT_EQ(answers["webview.size"], size(1280, 840));

  // Xvfb has one monitor, the whole screen.
  const json& monitors = answers["available_monitors"];
  ASSERT_TRUE(monitors.is_array() && monitors.size() == 1) << monitors;
  EXPECT_EQ(monitors[0]["position"], position(0, 0));
  EXPECT_EQ(monitors[0]["size"], size(x_->width(), x_->height()));
  EXPECT_EQ(monitors[0]["scale_factor"], 1.0);
  EXPECT_EQ(answers["current_monitor"], monitors[0]);
  EXPECT_EQ(answers["primary_monitor"], monitors[0]);

  // Moved and resized from outside, the answers follow.
  move(x(), window_, 100, 60);
  resize(x(), window_, 1000, 700);
  ASSERT_TRUE(wait_until(
      x(),
      [&] {
        const Geometry now = geometry(x(), window_);
        return now.x == 100 && now.y == 60 && now.width == 1000 &&
               now.height == 700;
      },
      kStepTimeout));
  ASSERT_TRUE(site_->take_report("resize", kStepTimeout,
                                 {{"innerWidth", 1000}, {"innerHeight", 700}}))
      << site_->log();
  answers =
      ask({"inner_size", "outer_position", "inner_position", "webview.size"});
  EXPECT_EQ(answers["inner_size"], size(1000, 700));
  EXPECT_EQ(answers["outer_position"], position(100, 60));
  EXPECT_EQ(answers["inner_position"], position(100, 60));
  EXPECT_EQ(answers["webview.size"], size(1000, 700));

  // The pointer, where a user's hand put it.
  ASSERT_TRUE(click(x(), 300, 200)) << "no XTest";
  EXPECT_EQ(ask({"cursor_position"})["cursor_position"], position(300, 200));

  // Maximising is the window manager's work, and none runs under the
  // test's Xvfb: the request is made, nobody carries it out, and the
  // window stays as it was.
  EXPECT_EQ(ask({"toggle_maximize"})["toggle_maximize"], nullptr);
  EXPECT_EQ(ask({"is_maximized"})["is_maximized"], false);
  const Geometry after = geometry(x(), window_);
  EXPECT_EQ(after.width, 1000);
  EXPECT_EQ(after.height, 700);

  close_and_expect_clean_exit(window_);
}

// On a desktop scaled to 2, GDK measures in halves of the X server's
// pixels; answers are still the X server's.
TEST_F(OperationsTest, ScaledDesktopAnswersInPhysicalPixels) {
  session_env_ = {"GDK_SCALE=2"};
  // A screen that holds the window at twice its size: on a smaller one the
  // first start fits the window to the screen.
  auto big = XServer::start(3840, 2160);
  ASSERT_TRUE(big) << big.error().message;
  x_ = std::move(big).value();
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  const Geometry g = geometry(x(), window_);
  const json answers =
      ask({"inner_size", "outer_position", "inner_position", "scale_factor",
           "min_inner_size", "primary_monitor", "webview.size"});
  EXPECT_EQ(answers["inner_size"], size(2560, 1680));
  EXPECT_EQ(answers["outer_position"], position(g.x, g.y));
  EXPECT_EQ(answers["inner_position"], position(g.x, g.y));
  EXPECT_EQ(answers["scale_factor"], 2.0);
  EXPECT_EQ(answers["min_inner_size"], size(760, 1120));
  EXPECT_EQ(answers["primary_monitor"]["size"],
            size(x_->width(), x_->height()));
  EXPECT_EQ(answers["primary_monitor"]["scale_factor"], 2.0);
  // Webviews answer in the page's own (logical) pixels.
  EXPECT_EQ(answers["webview.size"], size(1280, 840));
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
