// The window remembers where it was: its size, place and maximised state
// saved when it closes come back at the next start, fitted to the screen
// there is now; a broken file is ignored with one line on stderr. A first
// start on a small screen fits the screen.

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

class WindowStateTest : public E2eTest {
 protected:
  std::string data_folder() const {
    return dir_->path() + "/home/.local/share/com.brenholt.desktop";
  }
  std::string state_path() const { return data_folder() + "/window.json"; }

  void write_state(const std::string& text) {
    std::string path;
    for (const char* part :
         {"/home", "/home/.local", "/home/.local/share",
          "/home/.local/share/com.brenholt.desktop"}) {
      path = dir_->path() + part;
      mkdir(path.c_str(), 0700);
    }
    std::ofstream(state_path()) << text;
  }

  json read_state() const {
    std::ifstream in(state_path());
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str(), nullptr, false);
  }

  // Starts the program (the site already up) and waits for its window and
  // the site root.
  void start_again() {
    const Site::Mark mark = site_->mark();
    ASSERT_NO_FATAL_FAILURE(start(program_path()));
    window_ = wait_window();
    ASSERT_NE(window_, 0u);
    ASSERT_TRUE(site_->find_report("loaded", mark, kStartTimeout,
                                   {{"host", "nuve.test"}}))
        << diagnostics();
  }

  // Waits until the window is at (x, y) with size (width, height).
  void expect_geometry(int x0, int y0, int width, int height) {
    Geometry g;
    wait_until(x(), [&] {
      g = geometry(x(), window_);
      return g.x == x0 && g.y == y0 && g.width == width && g.height == height;
    }, kStepTimeout);
    EXPECT_EQ(std::vector<int>({g.x, g.y, g.width, g.height}),
              std::vector<int>({x0, y0, width, height}))
        << diagnostics();
  }

  size_t stderr_lines_with(const std::string& text) const {
    std::istringstream lines(stderr_text());
    size_t found = 0;
    for (std::string line; std::getline(lines, line);)
      if (line.find(text) != std::string::npos) ++found;
    return found;
  }
};

TEST_F(WindowStateTest, SizeAndPlaceSavedAtCloseComeBack) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  // The first start: 1280x840, centred on the 1920x1080 screen.
  expect_geometry(320, 120, 1280, 840);
  resize(x(), window_, 900, 700);
  move(x(), window_, 200, 150);
  expect_geometry(200, 150, 900, 700);
  close_and_expect_clean_exit(window_);
  EXPECT_EQ(read_state(), json({{"width", 900}, {"height", 700},
                                {"x", 200}, {"y", 150},
                                {"maximized", false}, {"fullscreen", false}}));

  ASSERT_NO_FATAL_FAILURE(start_again());
  expect_geometry(200, 150, 900, 700);
  close_and_expect_clean_exit(window_);
}

// A place on a monitor unplugged since comes back to the nearest corner of
// the screen, its size kept; a size beyond the screen shrinks to it, one
// below the minimum grows to it.
TEST_F(WindowStateTest, ASavedWindowIsFittedToTheScreenThereIsNow) {
  struct Case {
    const char* saved;
    Geometry expected;
  };
  ASSERT_NO_FATAL_FAILURE(start_site());
  for (const Case& c : {
           Case{R"({"width": 800, "height": 600, "x": 5000, "y": 3000})",
                {1120, 480, 800, 600}},
           Case{R"({"width": 5000, "height": 200, "x": -300, "y": 10})",
                {0, 10, 1920, 560}},
       }) {
    SCOPED_TRACE(c.saved);
    write_state(c.saved);
    ASSERT_NO_FATAL_FAILURE(start_again());
    const Geometry& e = c.expected;
    expect_geometry(e.x, e.y, e.width, e.height);
    close_and_expect_clean_exit(window_);
  }
}

TEST_F(WindowStateTest, MaximisedComesBackMaximised) {
  write_state(
      R"({"width": 800, "height": 600, "x": 10, "y": 20, "maximized": true})");
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_NO_FATAL_FAILURE(start_again());
  // No window manager runs here: the request to maximise is what the
  // window manager would read.
  const auto state = wm_state(x(), window_);
  EXPECT_NE(std::find(state.begin(), state.end(),
                      "_NET_WM_STATE_MAXIMIZED_VERT"),
            state.end());
  EXPECT_NE(std::find(state.begin(), state.end(),
                      "_NET_WM_STATE_MAXIMIZED_HORZ"),
            state.end());
  close_and_expect_clean_exit(window_);
  const json saved = read_state();
  EXPECT_EQ(saved.value("maximized", false), true) << saved.dump();
  // The size to give back when it is no longer maximised.
  EXPECT_EQ(saved.value("width", 0), 800) << saved.dump();
}

TEST_F(WindowStateTest, ABrokenOrHostileFileIsIgnoredWithOneLine) {
  for (const std::string text :
       {"{\"width\": 900, \"height\"", "{\"width\": 1e308, \"height\": 600}",
        "{\"width\": 900, \"height\": 700, \"x\": \"0; rm -rf /\", \"y\": 0}"}) {
    SCOPED_TRACE(text);
    write_state(text);
    if (!site_) {
      ASSERT_NO_FATAL_FAILURE(start_site());
    }
    ASSERT_NO_FATAL_FAILURE(start_again());
    expect_geometry(320, 120, 1280, 840);
    EXPECT_EQ(stderr_lines_with("window state ignored"), 1u) << stderr_text();
    close_and_expect_clean_exit(window_);
    // Replaced by a good one at the close.
    EXPECT_EQ(read_state().value("width", 0), 1280);
  }
}

TEST_F(WindowStateTest, AFirstStartOnASmallScreenFitsIt) {
  auto small = XServer::start(1024, 700);
  ASSERT_TRUE(small) << small.error().message;
  x_ = std::move(small).value();
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  expect_geometry(0, 0, 1024, 700);
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
