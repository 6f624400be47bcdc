// The shell's own operations as pages call them, under the program's own
// access policy, on the fake backend: what each answers, and the argument
// errors a hostile page gets.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "generated_context.h"
#include "shell/app.h"
#include "shell/test/fake_backend.h"

namespace nuve::shell {
namespace {

using nlohmann::json;

// Adjacent literals are joined at compile time, so NUVE_TEST_DOMAIN must be a quoted string. The
// page calls below name this same address as the one committed in SetUp.
constexpr char kSite[] = "https://" NUVE_TEST_DOMAIN "/";

// The program's context with a second, fixed-size window, "tools".
AppContext two_windows() {
  // The new window starts as a copy of the first one, so whatever is not overridden here, such as
  // its address, follows the program's own configuration. The configuration must hold at least one
  // window, as front() on an empty list is undefined.
  AppContext context = make_context();
  WindowConfig tools = context.windows.front();
  tools.label = "tools";
  tools.title = "Tools";
  tools.inner_size = {400, 300};
  tools.min_inner_size.reset();
  tools.resizable = false;
  tools.always_on_top = true;
  context.windows.push_back(tools);
  return context;
}

// Runs the application on a fake backend and lets a test speak as one of its pages. GoogleTest
// builds a new fixture for each test, so listeners, window states and the log do not carry over.
// Tests go through call() when they expect an error and through value_of() when they expect a
// value.
class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handle exists only once run_app has succeeded, which is why app_ is optional.
    // ASSERT_TRUE leaves SetUp on failure, before value() is read.
    auto built = run_app(Builder(), two_windows(), backend_);
    ASSERT_TRUE(built.ok()) << built.error().message;
    app_.emplace(built.value());
    // Both windows get a committed page first, because later tests call from "main" and from
    // "tools".
    backend_->commit("main", kSite);
    backend_->commit("tools", kSite);
  }
  // The windows are closed while app_ and backend_ still exist; the members are destroyed after
  // this, app_ before backend_.
  void TearDown() override { backend_->close_all_windows(); }

  // The page in `webview` calls `name` with `args`.
  FakeAnswer call(const std::string& name, const json& args = json::object(),
                  const std::string& webview = "main",
                  const std::string& doc = "doc") {
    // The envelope a page sends: the command, its arguments and the document's id. The id matters
    // for listeners, which belong to the document that added them. `args` is passed through
    // whatever its type, so tests can send null, an array or a string.
    const json body = {{"cmd", name}, {"args", args}, {"doc", doc}};
    auto answer = backend_->page_call(webview, body.dump(), kSite);
    // Runs the work the call left queued, so the answer can be read on return. Each call must be
    // answered exactly once: 0 would leave the page waiting, and 2 would be a double reply.
    backend_->pump();
    EXPECT_EQ(answer->answers, 1) << name;
    return *answer;
  }

  // The value of a call that must succeed.
  json value_of(const std::string& name, const json& args = json::object(),
                const std::string& webview = "main") {
    const FakeAnswer answer = call(name, args, webview);
    EXPECT_TRUE(answer.ok) << name << " " << args.dump() << ": "
                           << answer.value;
    return answer.ok ? json::parse(answer.value) : json("(failed)");
  }

  // Shared, because run_app is handed the same backend that the tests go on to steer and inspect.
  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  std::optional<AppHandle> app_;
};

// Gathers an area's names into a set, so a name listed twice is called and counted once. at()
// throws if the area is absent, and get() throws if an entry is not a string.
std::set<std::string> names_in(const json& sets, const std::string& area) {
  std::set<std::string> names;
  for (const json& name : sets.at(area)) names.insert(name.get<std::string>());
  return names;
}

// Whatever the policy grants is either an operation (it answers, or
// rejects its arguments) or, for the areas left out, "not found".
TEST_F(OperationsTest, EveryGrantedOperationOfTheBuiltAreasAnswers) {
  // Reads the real policy file instead of a copy, so a name granted there without an operation
  // behind it fails here. A file that is absent or malformed makes parse() throw, which fails the
  // test.
  std::ifstream file(NUVE_CONFIG_DIR "/access/shell-defaults.json");
  const json sets = json::parse(file).at("sets");
  const std::set<std::string> kLeftOut = {"images", "menus", "resources",
                                          "tray"};
  size_t built = 0;
  for (const auto& [area, names] : sets.items()) {
    for (const std::string& name : names_in(sets, area)) {
      SCOPED_TRACE(name);
      // Called without arguments on purpose: operations that need some reject the call, and that
      // still proves they exist.
      const FakeAnswer answer = call(name);
      const bool not_found = answer.value == "Command " + name + " not found";
      // The comparison works both ways: an area left out must answer "not found" for all its
      // names, and a name in any other area must not.
      EXPECT_EQ(not_found, kLeftOut.count(area) == 1) << answer.value;
      EXPECT_NE(answer.value, "Command " + name + " not allowed by ACL");
      built += !not_found;
    }
  }
  // 54 operations in all. The total keeps the loop from passing on an empty or shortened policy,
  // and it has to change whenever the policy gains or loses an operation in a built area.
  EXPECT_EQ(built, 10u + 4u + 4u + 28u + 8u);
}

TEST_F(OperationsTest, ArgumentErrorsNameTheCommandAndTheKey) {
  struct Case {
    const char* cmd;
    json args;
    std::string error;
  };
  const std::string nul_quote("a\0\"b", 4);
  // Arguments that are null or an array count as having no keys, so the answer is "missing
  // argument". Types are named as JSON has them: 5 is an integer, 1.5 a number. A list such as
  // {"a", 1} becomes a JSON array, because its elements are not key and value pairs; {{"label",
  // 5}} becomes an object.
  const Case kCases[] = {
      {"shell.window.title",
       {{"label", 5}},
       R"(command shell.window.title: argument "label" must be a string, not an integer)"},
      {"shell.window.is_maximized",
       {{"label", "nope"}},
       R"(command shell.window.is_maximized: no window labelled "nope")"},
      {"shell.window.inner_size",
       {{"label", nul_quote}},
       R"(command shell.window.inner_size: no window labelled "a\u0000\"b")"},
      {"shell.window.toggle_maximize",
       {{"label", "browser"}},
       R"(command shell.window.toggle_maximize: no window labelled "browser")"},
      {"shell.webview.size",
       {{"label", "tools2"}},
       R"(command shell.webview.size: no webview labelled "tools2")"},
      {"shell.webview.position",
       {{"label", json::array()}},
       R"(command shell.webview.position: argument "label" must be a string, not an array)"},
      {"shell.window.monitor_from_point", json::object(),
       R"(command shell.window.monitor_from_point: missing argument "x" (a number))"},
      {"shell.window.monitor_from_point",
       {{"x", 1}, {"y", "2"}},
       R"(command shell.window.monitor_from_point: argument "y" must be a number, not a string)"},
      {"shell.path.basename", nullptr,
       R"(command shell.path.basename: missing argument "path" (a string))"},
      {"shell.path.basename",
       {{"path", "a"}, {"ext", 1}},
       R"(command shell.path.basename: argument "ext" must be a string, not an integer)"},
      {"shell.path.dirname",
       {{"path", std::string("a\0b", 3)}},
       R"(command shell.path.dirname: argument "path" may not hold a NUL character)"},
      {"shell.path.basename",
       {{"path", "a"}, {"ext", std::string(".\0", 2)}},
       R"(command shell.path.basename: argument "ext" may not hold a NUL character)"},
      {"shell.path.is_absolute",
       {{"path", true}},
       R"(command shell.path.is_absolute: argument "path" must be a string, not a boolean)"},
      {"shell.path.join",
       {{"paths", "a/b"}},
       R"(command shell.path.join: argument "paths" must be an array of strings, not a string)"},
      {"shell.path.join",
       {{"paths", {"a", 1}}},
       R"(command shell.path.join: argument "paths" must be an array of strings, not an array holding an integer)"},
      {"shell.path.resolve",
       {{"paths", {"/", std::string("\0", 1)}}},
       R"(command shell.path.resolve: argument "paths" may not hold a NUL character)"},
      {"shell.path.resolve_directory",
       {{"directory", "Home"}},
       R"(command shell.path.resolve_directory: no directory called "Home")"},
      {"shell.path.resolve_directory", json::array(),
       R"(command shell.path.resolve_directory: missing argument "directory" (a string))"},
      {"shell.app.add_listener",
       {{"event", "nuve-nav"}, {"handler", 1}},
       R"(command shell.app.add_listener: argument "event" must be "theme-changed" or "storage-changed")"},
      {"shell.app.add_listener",
       {{"event", "theme-changed"}},
       R"(command shell.app.add_listener: missing argument "handler" (an integer))"},
      {"shell.app.remove_listener",
       {{"id", 1.5}},
       R"(command shell.app.remove_listener: argument "id" must be an integer, not a number)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    const FakeAnswer answer = call(c.cmd, c.args);
    EXPECT_FALSE(answer.ok);
    // The whole message is compared, so a change in wording must be made here as well.
    EXPECT_EQ(answer.value, c.error);
  }
  // The shell still serves the page.
  EXPECT_EQ(value_of("shell.window.title"), "NUVE");
}

TEST_F(OperationsTest, PathAnswers) {
  struct Case {
    const char* cmd;
    json args;
    json answer;
  };
  // Hostile sizes: a quadratic walk over these would not finish.
  std::string up_and_down = "/";
  // Each round adds five bytes, so the path is 2,500,001 bytes long and climbs back to the root
  // half a million times.
  for (int i = 0; i < 500000; ++i) up_and_down += "a/../";
  const std::string slashes(4'000'000, '/');
  const std::string long_name(4'000'000, 'x');
  // basename drops trailing slashes first and removes `ext` only if something is left, so ".txt"
  // stays. normalize drops ".." at the root but keeps it at the head of a relative path: in
  // "a/b/../../.." two cancel b and a, and the third remains. join glues the parts, so "/a" and
  // "/b" give "/a/b"; resolve starts again at the last absolute part, so "a", "/b", "c/" give
  // "/b/c".
  const Case kCases[] = {
      {"shell.path.basename", {{"path", "/a/b/c.txt"}}, "c.txt"},
      {"shell.path.basename", {{"path", "/a/b//"}}, "b"},
      {"shell.path.basename", {{"path", "/"}}, ""},
      {"shell.path.basename", {{"path", ""}}, ""},
      {"shell.path.basename", {{"path", "a"}}, "a"},
      {"shell.path.basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
      {"shell.path.basename", {{"path", ".txt"}, {"ext", ".txt"}}, ".txt"},
      {"shell.path.basename", {{"path", "a.txt"}, {"ext", "md"}}, "a.txt"},
      {"shell.path.basename", {{"path", "a"}, {"ext", nullptr}}, "a"},
      {"shell.path.basename", {{"path", slashes}}, ""},
      {"shell.path.basename", {{"path", "/" + long_name}}, long_name},
      {"shell.path.dirname", {{"path", "/a/b/"}}, "/a"},
      {"shell.path.dirname", {{"path", "/a"}}, "/"},
      {"shell.path.dirname", {{"path", "a"}}, "."},
      {"shell.path.dirname", {{"path", "a/"}}, "."},
      {"shell.path.dirname", {{"path", ""}}, "."},
      {"shell.path.dirname", {{"path", "//"}}, "/"},
      {"shell.path.dirname", {{"path", "a//b"}}, "a"},
      {"shell.path.dirname", {{"path", "//a"}}, "/"},
      {"shell.path.dirname", {{"path", "../x"}}, ".."},
      {"shell.path.extname", {{"path", "a.tar.gz"}}, ".gz"},
      {"shell.path.extname", {{"path", "a."}}, "."},
      {"shell.path.extname", {{"path", ".bashrc"}}, ""},
      {"shell.path.extname", {{"path", "..."}}, ""},
      {"shell.path.extname", {{"path", ".a.b"}}, ".b"},
      {"shell.path.extname", {{"path", "dir.d/file"}}, ""},
      {"shell.path.extname", {{"path", "a.txt//"}}, ".txt"},
      {"shell.path.is_absolute", {{"path", "/x"}}, true},
      {"shell.path.is_absolute", {{"path", "./x"}}, false},
      {"shell.path.is_absolute", {{"path", ""}}, false},
      {"shell.path.normalize", {{"path", ""}}, "."},
      {"shell.path.normalize", {{"path", "/../a/./b//c/.."}}, "/a/b"},
      {"shell.path.normalize", {{"path", "../../a"}}, "../../a"},
      {"shell.path.normalize", {{"path", "a/b/../../.."}}, ".."},
      {"shell.path.normalize", {{"path", "./"}}, "."},
      {"shell.path.normalize", {{"path", "a/"}}, "a"},
      {"shell.path.normalize", {{"path", "//a//"}}, "/a"},
      {"shell.path.normalize", {{"path", "a/..b/.c"}}, "a/..b/.c"},
      {"shell.path.normalize", {{"path", up_and_down}}, "/"},
      {"shell.path.normalize", {{"path", slashes}}, "/"},
      {"shell.path.join", {{"paths", json::array()}}, "."},
      {"shell.path.join", {{"paths", {"a", "b/../c"}}}, "a/c"},
      {"shell.path.join", {{"paths", {"/a", "/b"}}}, "/a/b"},
      {"shell.path.join", {{"paths", {"", ""}}}, "."},
      {"shell.path.join", {{"paths", {"..", "a", ".."}}}, ".."},
      {"shell.path.resolve", {{"paths", {"/a", "b", "../c"}}}, "/a/c"},
      {"shell.path.resolve", {{"paths", {"a", "/b", "c/"}}}, "/b/c"},
      {"shell.path.resolve", {{"paths", {"/x", "/y/z", ".."}}}, "/y"},
      {"shell.path.resolve", {{"paths", {"/", "../.."}}}, "/"},
  };
  for (const Case& c : kCases) {
    // The label is cut to 80 characters, since some of these arguments run to megabytes.
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump().substr(0, 80));
    EXPECT_EQ(value_of(c.cmd, c.args), c.answer);
  }
  // Relative paths start at the working directory.
  const std::string cwd = std::filesystem::current_path().string();
  // The expected path is built from the test's own working directory, so the shell must run in the
  // same process. With no parts at all, the answer is that directory itself.
  EXPECT_EQ(value_of("shell.path.resolve", {{"paths", {"a", "./b"}}}),
            (std::filesystem::path(cwd) / "a" / "b").string());
  EXPECT_EQ(value_of("shell.path.resolve", {{"paths", json::array()}}), cwd);
}

// The user's directories come from the XDG variables and user-dirs.dirs;
// GLib reads them once, so this test sets them before anything asks.
TEST_F(OperationsTest, ResolveDirectoryNamesTheUsersDirectories) {
  const std::string root = ::testing::TempDir() + "/nuve-dirs";
  // Only the config folder is needed, as it holds the file written next. The other directories are
  // compared as paths.
  std::filesystem::create_directories(root + "/config");
  {
    // The inner block closes the stream, which flushes the file to disk before anything reads it.
    std::ofstream dirs(root + "/config/user-dirs.dirs");
    // $HOME is written literally and expanded by the reader, so Papers ends up under the HOME set
    // below, while an absolute path is taken as it stands.
    dirs << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"
            "XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n";
  }
  const std::pair<const char*, std::string> kEnv[] = {
      {"HOME", root + "/home"},
      {"XDG_DATA_HOME", root + "/data"},
      {"XDG_CONFIG_HOME", root + "/config"},
      {"XDG_CACHE_HOME", root + "/cache"},
      {"XDG_STATE_HOME", root + "/state"},
      {"XDG_RUNTIME_DIR", root + "/run"},
      {"TMPDIR", root + "/tmp"},
  };
  // The last argument 1 overwrites a variable that is already set. These changes stay in the
  // process after the test ends.
  for (const auto& [name, value] : kEnv) setenv(name, value.c_str(), 1);

  const std::string id = "/com.brenholt.desktop";
  // The values are JSON so that a directory the user has not configured can be null instead of a
  // string. The app_ directories are the plain ones with the application's identifier added as a
  // last folder.
  const std::pair<const char*, json> kCases[] = {
      {"home", root + "/home"},
      {"data", root + "/data"},
      {"config", root + "/config"},
      {"cache", root + "/cache"},
      {"state", root + "/state"},
      {"runtime", root + "/run"},
      {"temp", root + "/tmp"},
      {"documents", root + "/home/Papers"},
      {"download", "/srv/incoming"},
      {"music", nullptr},  // not in user-dirs.dirs
      {"app_data", root + "/data" + id},
      {"app_config", root + "/config" + id},
      {"app_cache", root + "/cache" + id},
  };
  for (const auto& [directory, answer] : kCases) {
    SCOPED_TRACE(directory);
    EXPECT_EQ(
        value_of("shell.path.resolve_directory", {{"directory", directory}}),
        answer);
  }
}

TEST_F(OperationsTest, WindowAnswersComeFromTheBackend) {
  // Configured values, as the fake reports them until told otherwise.
  EXPECT_EQ(value_of("shell.window.list"), json({"main", "tools"}));
  // Without a label, the answer is about the window whose page is calling, so the same call from
  // "tools" names "tools".
  EXPECT_EQ(value_of("shell.window.current"), "main");
  EXPECT_EQ(value_of("shell.window.current", json::object(), "tools"), "tools");
  EXPECT_EQ(value_of("shell.window.title"), "NUVE");
  EXPECT_EQ(value_of("shell.window.title", {{"label", "tools"}}), "Tools");
  EXPECT_EQ(value_of("shell.window.title", "not an object"), "NUVE")
      << "arguments that are no object leave the default";
  EXPECT_EQ(value_of("shell.window.inner_size"),
            json({{"width", 1280}, {"height", 840}}));
  EXPECT_EQ(value_of("shell.window.min_inner_size"),
            json({{"width", 380}, {"height", 560}}));
  // two_windows() removed the minimum size from this window, and an unset size is null, not zero
  // by zero.
  EXPECT_EQ(value_of("shell.window.min_inner_size", {{"label", "tools"}}),
            nullptr);
  // Until the fake is given positions and monitors, a single value is null and a list is empty.
  EXPECT_EQ(value_of("shell.window.inner_position"), nullptr);
  EXPECT_EQ(value_of("shell.window.cursor_position"), nullptr);
  EXPECT_EQ(value_of("shell.window.current_monitor"), nullptr);
  EXPECT_EQ(value_of("shell.window.primary_monitor"), nullptr);
  EXPECT_EQ(value_of("shell.window.available_monitors"), json::array());
  EXPECT_EQ(value_of("shell.window.is_resizable", {{"label", "tools"}}), false);
  EXPECT_EQ(value_of("shell.window.is_always_on_top", {{"label", "tools"}}),
            true);
  EXPECT_EQ(value_of("shell.window.is_always_on_top"), false);

  // Negative coordinates are valid, as a monitor may lie left of the origin. Inner and outer
  // positions differ by 10 and 30, so an operation that mixed the two up would be noticed.
  WindowGeometry geometry;
  geometry.inner_position = PhysicalPosition{-1910, 30};
  geometry.outer_position = PhysicalPosition{-1920, 0};
  geometry.outer_size = {1300, 870};
  backend_->set_window_geometry("main", geometry);
  backend_->set_scale_factor("main", 1.5);
  backend_->set_cursor_position(PhysicalPosition{7, -3});
  // Starts from a default state, not from the configured one, and replaces what the fake reported
  // before. The fields left alone matter too: is_maximized must still be false while minimized is
  // true.
  WindowState state;
  state.title = "Renamed";
  state.theme = Theme::kDark;
  state.focused = true;
  state.minimized = true;
  backend_->set_window_state("main", state);
  EXPECT_EQ(value_of("shell.window.inner_position"),
            json({{"x", -1910}, {"y", 30}}));
  EXPECT_EQ(value_of("shell.window.outer_position"),
            json({{"x", -1920}, {"y", 0}}));
  EXPECT_EQ(value_of("shell.window.outer_size"),
            json({{"width", 1300}, {"height", 870}}));
  EXPECT_EQ(value_of("shell.window.scale_factor"), 1.5);
  EXPECT_EQ(value_of("shell.window.cursor_position"),
            json({{"x", 7}, {"y", -3}}));
  EXPECT_EQ(value_of("shell.window.title"), "Renamed");
  EXPECT_EQ(value_of("shell.window.theme"), "dark");
  EXPECT_EQ(value_of("shell.window.is_focused"), true);
  EXPECT_EQ(value_of("shell.window.is_minimized"), true);
  EXPECT_EQ(value_of("shell.window.is_maximized"), false);

  // The log is emptied first, so the comparison shows that the toggle makes this one request, for
  // the window named and not for the caller's.
  backend_->clear_log();
  EXPECT_EQ(value_of("shell.window.toggle_maximize", {{"label", "tools"}}),
            nullptr);
  EXPECT_EQ(backend_->log(),
            std::vector<std::string>{"toggle_maximize(tools)"});
  EXPECT_EQ(value_of("shell.window.is_maximized", {{"label", "tools"}}), true);

  // The backend's failures reach the page as they are.
  backend_->fail_requests("window_state(main)", "the window is gone");
  const FakeAnswer failed = call("shell.window.is_visible");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "the window is gone");
}

TEST_F(OperationsTest, MonitorsAndThePointsOnThem) {
  // A panel's strip of 32 at the top is taken off the work area, so its height is 1440 - 32 =
  // 1408. The second monitor has no name, which must come out as null, and keeps the default scale
  // of 1.
  Monitor left;
  left.name = "DP-1";
  left.bounds = {{0, 0}, {2560, 1440}};
  left.work_area = {{0, 32}, {2560, 1408}};
  left.scale_factor = 2;
  Monitor right;
  right.bounds = {{2560, -200}, {1920, 1080}};
  right.work_area = right.bounds;
  right.primary = true;
  backend_->set_monitors({left, right});
  backend_->set_window_monitor("main", left);

  const json left_json = {{"name", "DP-1"},
                          {"position", {{"x", 0}, {"y", 0}}},
                          {"size", {{"width", 2560}, {"height", 1440}}},
                          {"work_area",
                           {{"position", {{"x", 0}, {"y", 32}}},
                            {"size", {{"width", 2560}, {"height", 1408}}}}},
                          {"scale_factor", 2.0}};
  const json right_json = {{"name", nullptr},
                           {"position", {{"x", 2560}, {"y", -200}}},
                           {"size", {{"width", 1920}, {"height", 1080}}},
                           {"work_area",
                            {{"position", {{"x", 2560}, {"y", -200}}},
                             {"size", {{"width", 1920}, {"height", 1080}}}}},
                           {"scale_factor", 1.0}};
  EXPECT_EQ(value_of("shell.window.available_monitors"),
            json({left_json, right_json}));
  // The primary monitor is found by its flag: it is the second in the list here.
  EXPECT_EQ(value_of("shell.window.primary_monitor"), right_json);
  // The current monitor is kept per window. Only "main" was given one, so "tools" answers null.
  EXPECT_EQ(value_of("shell.window.current_monitor"), left_json);
  EXPECT_EQ(value_of("shell.window.current_monitor", {{"label", "tools"}}),
            nullptr);

  // The near edges belong to a monitor and the far edges do not: x 2559.5 is still on the left
  // one, 2560 on the right. The right one covers y from -200 up to 880. The two huge values must
  // simply miss, though neither fits an int, and converting such a double to int is undefined in
  // C++.
  const std::pair<json, json> kPoints[] = {
      {{{"x", 0}, {"y", 0}}, left_json},
      {{{"x", 2559.5}, {"y", 1439.9}}, left_json},
      {{{"x", 2560}, {"y", -200}}, right_json},
      {{{"x", 2560}, {"y", 1000}}, nullptr},  // below the right monitor
      {{{"x", -0.5}, {"y", 10}}, nullptr},
      {{{"x", 1e300}, {"y", 0}}, nullptr},
      {{{"x", 18446744073709551615u}, {"y", 0}}, nullptr},
  };
  for (const auto& [point, monitor] : kPoints) {
    SCOPED_TRACE(point.dump());
    EXPECT_EQ(value_of("shell.window.monitor_from_point", point), monitor);
  }
}

TEST_F(OperationsTest, WebviewAnswers) {
  auto main = app_->get_window("main");
  ASSERT_TRUE(main);
  // The child starts at 110.5 and is 729.5 high, which together make the window's 840. The halves
  // show that positions and sizes are not rounded on the way to the page.
  ASSERT_TRUE(main->add_child({"browser", url::parse(kSite).value()},
                              {0, 110.5}, {1280, 729.5})
                  .ok());
  // Arrays compare in order, so "browser" must come before "main" although it was added later. A
  // window's own webview bears the window's label.
  EXPECT_EQ(value_of("shell.webview.list"),
            json::parse(R"([{"label":"browser","window":"main"},
                            {"label":"main","window":"main"},
                            {"label":"tools","window":"tools"}])"));
  EXPECT_EQ(value_of("shell.webview.position"), json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(value_of("shell.webview.size"),
            json({{"width", 1280}, {"height", 840}}));
  EXPECT_EQ(value_of("shell.webview.position", {{"label", "browser"}}),
            json({{"x", 0}, {"y", 110.5}}));
  EXPECT_EQ(value_of("shell.webview.size", {{"label", "browser"}}),
            json({{"width", 1280}, {"height", 729.5}}));

  backend_->clear_log();
  EXPECT_EQ(value_of("shell.webview.toggle_devtools", {{"label", "browser"}}),
            nullptr);
  // With no label, the tools apply to the calling webview, here the one in "tools".
  EXPECT_EQ(value_of("shell.webview.toggle_devtools", json::object(), "tools"),
            nullptr);
  EXPECT_EQ(backend_->log(),
            (std::vector<std::string>{"toggle_devtools(browser)",
                                      "toggle_devtools(tools)"}));
}

TEST_F(OperationsTest, ApplicationAnswersAndThemeListeners) {
  EXPECT_EQ(value_of("shell.app.name"), "NUVE");
  EXPECT_EQ(value_of("shell.app.identifier"), "com.brenholt.desktop");
  // The version is checked for its form alone, so a release does not break the test.
  const json shell_version = value_of("shell.app.shell_version");
  EXPECT_TRUE(shell_version.is_string() &&
              parse_semver(shell_version.get<std::string>()))
      << shell_version;
  const json kind = value_of("shell.app.package_kind");
  EXPECT_TRUE(kind.is_string() && !kind.get<std::string>().empty()) << kind;
  EXPECT_EQ(value_of("shell.app.supports_multiple_windows"), true);

  // A theme change reaches application listeners of every window's pages,
  // with that window's theme, once per window.
  const json listener = value_of("shell.app.add_listener",
                                 {{"event", "theme-changed"}, {"handler", 4}});
  // This id is what remove_listener takes later. The handler number 4 is the page's own, and it
  // comes back in "ids" with each delivery.
  ASSERT_TRUE(listener.is_number_integer()) << listener;
  WindowState dark;
  dark.theme = Theme::kDark;
  backend_->set_window_state("tools", dark);
  backend_->clear_log();
  backend_->fire_window_event("main", {WindowEvent::Kind::kThemeChanged});
  backend_->fire_window_event("tools", {WindowEvent::Kind::kThemeChanged});
  // Builds the exact log entry for a delivery. The array of messages is dumped once as JSON and
  // then again as a string, because the script passes it to __nuveDeliver as a quoted literal.
  const auto delivery = [](const char* theme) {
    const json message = {
        {"event", "theme-changed"}, {"ids", {4}}, {"payload", theme}};
    return "bridge_eval(main,__nuveDeliver(\"doc\"," +
           json("[" + message.dump() + "]").dump() + "))";
  };
  // Each event first asks for the theme of the window that changed, then delivers to the one
  // listener, which lives in "main" in both cases.
  EXPECT_EQ(backend_->log(), (std::vector<std::string>{
                                 "window_state(main)", delivery("light"),
                                 "window_state(tools)", delivery("dark")}));

  // A frame's listener could never be delivered to: events go to the top.
  const auto framed =
      backend_->page_call("main",
                          R"({"cmd":"shell.app.add_listener",)"
                          R"("args":{"event":"theme-changed","handler":5}})",
                          std::string(kSite) + "frame",
                          {std::nullopt, false, {"https://" NUVE_TEST_DOMAIN}});
  // Read without pump(), so the refusal must be given during the call itself.
  EXPECT_EQ(framed->value,
            "command shell.app.add_listener: only top-level documents can "
            "listen for events");

  // Only the document that registered it can remove it.
  EXPECT_TRUE(call("shell.app.remove_listener", {{"id", listener}}, "main",
                   "another-doc")
                  .ok);
  backend_->clear_log();
  backend_->fire_window_event("main", {WindowEvent::Kind::kThemeChanged});
  // Two entries are the question for the theme and the delivery.
  EXPECT_EQ(backend_->log().size(), 2u)
      << "another document removed the listener";
  EXPECT_EQ(value_of("shell.app.remove_listener", {{"id", listener}}), nullptr);
  backend_->clear_log();
  backend_->fire_window_event("main", {WindowEvent::Kind::kThemeChanged});
  // With no listener left, the event does not even ask the window for its theme.
  EXPECT_TRUE(backend_->log().empty());
}

// The data folder's problems: asked for at any time, and heard by the
// application's listeners once per change, a problem that stands being
// told once only.
TEST_F(OperationsTest, TheDataFoldersProblemsReachThePage) {
  EXPECT_EQ(value_of("shell.app.storage"),
            json({{"kept", true}, {"problems", json::array()}}));
  const json listener = value_of(
      "shell.app.add_listener", {{"event", "storage-changed"}, {"handler", 9}});
  ASSERT_TRUE(listener.is_number_integer()) << listener;
  // The payload has the same shape as the answer of shell.app.storage, so a page can treat both
  // alike.
  const auto delivery = [](const json& payload) {
    const json message = {
        {"event", "storage-changed"}, {"ids", {9}}, {"payload", payload}};
    return "bridge_eval(main,__nuveDeliver(\"doc\"," +
           json("[" + message.dump() + "]").dump() + "))";
  };
  const json full = {{"kind", "disk-full"}, {"message", "The disk is full."}};
  const json read_only = {{"kind", "read-only"}, {"message", "Read-only."}};

  backend_->clear_log();
  // Five changes give three deliveries: the second raise and the second clear of disk-full alter
  // nothing and stay silent. A full disk leaves "kept" true; read-only turns it false, and
  // clearing disk-full does not turn it back.
  backend_->storage().raise(StorageProblem::kDiskFull, "The disk is full.");
  backend_->storage().raise(StorageProblem::kDiskFull, "The disk is full.");
  backend_->storage().raise(StorageProblem::kReadOnly, "Read-only.");
  backend_->storage().clear(StorageProblem::kDiskFull);
  backend_->storage().clear(StorageProblem::kDiskFull);
  // The log is read straight after the changes, without pump(), so each delivery must happen
  // inside raise() or clear().
  EXPECT_EQ(backend_->log(),
            (std::vector<std::string>{
                delivery({{"kept", true}, {"problems", {full}}}),
                delivery({{"kept", false}, {"problems", {full, read_only}}}),
                delivery({{"kept", false}, {"problems", {read_only}}})}));
  // Asking now must agree with the last delivery, so a page that loads late learns the same state.
  EXPECT_EQ(value_of("shell.app.storage"),
            json({{"kept", false}, {"problems", {read_only}}}));
}

}  // namespace
}  // namespace nuve::shell
