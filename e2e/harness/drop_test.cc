// Files dropped on the window from outside, as a file manager drops them
// (XDND from a client of the harness): no webview is sent to a dropped
// file, the window's pages hear of the drop through the shell's event, and
// a page that takes drops itself still gets its own drop event.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

constexpr Rgb kEvilPage{0xc0, 0x30, 0x30};  // https://evil.test/page

// Percent-encodes `path` for a file URI: everything but unreserved
// characters and '/'.
std::string file_uri(const std::string& path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      uri += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      uri += escape;
    }
  }
  return uri;
}

class DropTest : public E2eTest {
 protected:
  void start_program() {
    ASSERT_NO_FATAL_FAILURE(start_program_on_site());
    // The site root answers once its listeners are in place.
    ASSERT_EQ(run("main", "return location.href")["value"],
              "https://nuve.test/");
  }


  void open(std::string_view url, int top) {
    const json args = {{"url", url}, {"top", top}};
    json result =
        run("main", "return await window.nuve.invoke('browser_open', " +
                        args.dump() + ");");
    ASSERT_EQ(result["ok"], true) << result.dump();
  }

  // A file in the test's directory, with `name` and some text.
  std::string make_file(const std::string& name) {
    const std::string path = dir_->path() + "/" + name;
    std::ofstream(path) << "dropped " << name << "\n";
    return path;
  }

  // Drops `paths` at (x, y) of the window's client area.
  void drop(int x, int y, const std::vector<std::string>& paths) {
    std::vector<std::string> uris;
    for (const std::string& path : paths) uris.push_back(file_uri(path));
    Status dropped = drop_uris(x_->name(), window_, x, y, uris, kStepTimeout);
    ASSERT_TRUE(dropped) << dropped.error().message << "\n" << diagnostics();
  }

  // Waits for the page on `host` to report the shell's drop event with
  // `paths` at (x, y).
  void expect_announced(std::string_view host, Site::Mark since,
                        const std::vector<std::string>& paths, int x, int y) {
    const json payload = {{"paths", paths}, {"position", {{"x", x}, {"y", y}}}};
    EXPECT_TRUE(site_->find_report("dropped", since, kStepTimeout,
                                   {{"host", host}, {"payload", payload}}))
        << host << " did not hear of the drop as " << payload.dump() << "\n"
        << diagnostics();
  }

  // The address and start time of the document on `channel`: a page that
  // navigated away, or came back, gives other ones.
  json document_of(std::string_view channel) {
    json result =
        run(channel, "return [location.href, performance.timeOrigin]");
    EXPECT_EQ(result["ok"], true) << result.dump();
    return result["value"];
  }

};

TEST_F(DropTest, FilesDroppedOnEitherWebviewAreAnnouncedAndOpenNothing) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  constexpr int kTop = 300;
  Site::Mark mark = site_->mark();
  open("https://evil.test/page", kTop);
  ASSERT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"href", "https://evil.test/page"}}))
      << diagnostics();
  const json root = document_of("main");
  const json inapp = document_of("inapp");

  // Blanks and non-ASCII letters travel percent-encoded in the drop and
  // arrive decoded.
  const std::string first = make_file("report 1 \xC3\xA9t\xC3\xA9.txt");
  const std::string second = make_file("b.txt");
  const Site::Mark drops = site_->mark();
  mark = drops;
  ASSERT_NO_FATAL_FAILURE(drop(640, 150, {first, second}));
  expect_announced("nuve.test", mark, {first, second}, 640, 150);

  // The engine loads a dropped file it has seen dropped before every time
  // (the first drop of a file it sometimes leaves alone): each webview gets
  // the same file twice.
  mark = site_->mark();
  ASSERT_NO_FATAL_FAILURE(drop(600, 160, {first}));
  expect_announced("nuve.test", mark, {first}, 600, 160);
  for (int y : {600, 610}) {
    mark = site_->mark();
    ASSERT_NO_FATAL_FAILURE(drop(640, y, {first}));
    // Announced to the window: the site root hears of a drop on the in-app
    // browser too.
    expect_announced("nuve.test", mark, {first}, 640, y);
  }

  // Neither webview went anywhere: the same documents answer, no
  // navigation of the in-app browser was announced, and the screen shows
  // the two pages as before.
  EXPECT_EQ(document_of("main"), root);
  EXPECT_EQ(document_of("inapp"), inapp);
  EXPECT_TRUE(site_->reports("nav", drops).empty()) << site_->log();
  auto split = [&](const Image& i) {
    return share_near(i, kSiteRootColour, 4, 0, 0, -1, kTop) > 0.9 &&
           share_near(i, kEvilPage, 4, 0, kTop) > 0.85;
  };
  auto image = wait_for_pixels(window_, split);
  EXPECT_TRUE(image && split(*image)) << keep(image);

  close_and_expect_clean_exit(window_);
}

TEST_F(DropTest, PageThatTakesDropsGetsItsOwnDropAndTheShellEvent) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  constexpr int kTop = 100;
  Site::Mark mark = site_->mark();
  open("https://www.nuve.test/upload", kTop);
  ASSERT_TRUE(site_->find_report("loaded", mark, kStepTimeout,
                                 {{"href", "https://www.nuve.test/upload"}}))
      << diagnostics();
  const json upload = document_of("inapp");

  const std::string path = make_file("upload me.txt");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first drop" : "the same file again");
    mark = site_->mark();
    ASSERT_NO_FATAL_FAILURE(drop(640, 500, {path}));
    // The page's own handler saw the file: as a File where the engine gives
    // pages dropped files, else as the link it puts in the drop's HTML.
    auto own = site_->find_report("page-drop", mark, kStepTimeout,
                                  {{"host", "www.nuve.test"}});
    ASSERT_TRUE(own) << "the page's drop handler did not run\n"
                     << diagnostics();
    const bool as_file = (*own)["files"] == json::array({"upload me.txt"});
    const bool as_link = (*own)["html"].get<std::string>().find(
                             file_uri(path)) != std::string::npos;
    EXPECT_TRUE(as_file || as_link) << own->dump();
    // Both webviews of the window hear of it from the shell.
    expect_announced("www.nuve.test", mark, {path}, 640, 500);
    expect_announced("nuve.test", mark, {path}, 640, 500);
  }
  EXPECT_EQ(document_of("inapp"), upload);

  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
