// New windows from the main webview, as a user meets them: a target=_blank
// link clicked for real goes to the desktop's default browser (here a
// scratch handler that writes down what it was given), and window.open
// from a click opens a popup window that talks to its opener, follows the
// same access policy, closes itself and goes with window "main".

#include <string>
#include <vector>

#include "e2e_fixture.h"

// After the harness: Xlib defines Status and None as macros.
#include <X11/Xlib.h>

namespace nuve::e2e {
namespace {

using nlohmann::json;

constexpr char kPopupUrl[] = "https://nuve.test/popup";
constexpr char kPopupTitle[] = "popup nuve.test";

class PopupTest : public E2eTest {
 protected:
  void start_program() {
    ASSERT_NO_FATAL_FAILURE(start_program_on_site());
    auto ready = run("main", "return location.href");
    ASSERT_EQ(ready["value"], "https://nuve.test/") << ready.dump();
  }

  // A button on the site root whose click runs `on_click`.
  std::pair<int, int> add_button(std::string_view id, int left,
                                 std::string_view on_click) {
    return add_to_main(
        id,
        "<button id=\"" + std::string(id) +
            "\" style=\"position:fixed;top:300px;left:" +
            std::to_string(left) + "px;width:200px;height:100px\">" +
            std::string(id) + "</button>",
        "document.getElementById(" + json(id).dump() +
            ").addEventListener('click', () => {" + std::string(on_click) +
            "});");
  }

  static std::string invoke_script(std::string_view name) {
    return "return await window.nuve.invoke(" + json(name).dump() + ", {});";
  }

  bool window_gone(std::string_view title) {
    return wait_until(
        x(), [&] { return !find_window(x(), title, milliseconds(0)); },
        kStepTimeout);
  }
};

TEST_F(PopupTest, BlankLinksClickedGoToTheDesktopBrowserAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(install_browser_handler());
  ASSERT_NO_FATAL_FAILURE(start_program());
  const std::string style =
      "position:fixed;top:300px;width:200px;height:100px;display:block;"
      "background:#000";
  struct Link {
    const char* id;
    const char* href;
    int left;
  };
  const Link kLinks[] = {
      {"script", "javascript:document.title='ran'", 40},
      {"file", "file:///etc/hostname", 280},
      {"data", "data:text/html,<p>x</p>", 520},
      {"web", "https://other.test/page?via=blank", 760},
  };
  std::vector<std::pair<int, int>> centres;
  for (const Link& link : kLinks) {
    centres.push_back(add_to_main(
        link.id, std::string("<a id=\"") + link.id + "\" href=\"" + link.href +
                     "\" target=\"_blank\" style=\"" + style +
                     ";left:" + std::to_string(link.left) + "px\"></a>"));
  }
  // The web link last: once its address is written down, the clicks before
  // it have been dealt with too.
  for (auto [cx, cy] : centres) {
    ASSERT_TRUE(click(x(), cx, cy)) << "the X server has no XTest";
  }
  ASSERT_TRUE(wait_until(x(), [&] { return !opened().empty(); },
                         kStepTimeout))
      << "the default browser was not started\n"
      << diagnostics();
  EXPECT_EQ(opened(),
            std::vector<std::string>{"https://other.test/page?via=blank"});

  // Nothing ran, loaded or opened here.
  json main = run("main", "return [location.href, document.title];");
  EXPECT_EQ(main["value"], json({"https://nuve.test/", "NUVE test site"}))
      << main.dump();
  EXPECT_FALSE(find_window(x(), "popup other.test", milliseconds(0)));
  EXPECT_FALSE(site_->find_report("loaded", 0, milliseconds(0),
                                  {{"host", "other.test"}}));
  close_and_expect_clean_exit(window_);
}

TEST_F(PopupTest, WindowOpenMakesAPopupThatTalksToItsOpenerAndClosesItself) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_EQ(run("main",
                "addEventListener('message', (e) => report('message', "
                "{data: e.data, from: e.origin}));\nreturn true;")["value"],
            true);
  auto [bx, by] = add_button(
      "signin", 40,
      "const w = window.open('" + std::string(kPopupUrl) +
          "', 'signin', 'width=500,height=600');\n"
          "report('opened', {isNull: w === null});");
  Site::Mark mark = site_->mark();
  ASSERT_TRUE(click(x(), bx, by)) << "the X server has no XTest";
  auto opened = site_->find_report("opened", mark, kStepTimeout);
  ASSERT_TRUE(opened) << "the click did not reach the button\n"
                      << diagnostics();
  EXPECT_EQ((*opened)["isNull"], false) << opened->dump();

  auto loaded = site_->find_report("popup-loaded", mark, kStepTimeout);
  ASSERT_TRUE(loaded) << "the popup did not load\n" << diagnostics();
  EXPECT_EQ((*loaded)["hasOpener"], true) << loaded->dump();
  EXPECT_EQ((*loaded)["hasNuve"], true) << loaded->dump();
  auto message = site_->find_report("message", mark, kStepTimeout);
  ASSERT_TRUE(message) << "the opener heard nothing\n" << diagnostics();
  EXPECT_EQ((*message)["data"],
            json({{"from", "popup"}, {"host", "nuve.test"}}));
  EXPECT_EQ((*message)["from"], "https://nuve.test");

  // A window of its own, at the size its features asked for, titled by
  // its page.
  auto popup = find_window(x(), kPopupTitle, kStepTimeout);
  ASSERT_TRUE(popup) << "no window titled \"" << kPopupTitle << "\"\n"
                     << diagnostics();
  Geometry g = geometry(x(), *popup);
  EXPECT_EQ(std::make_pair(g.width, g.height), std::make_pair(500, 600));
  json size = run("popup", "return [innerWidth, innerHeight];");
  EXPECT_EQ(size["value"], json({500, 600})) << size.dump();

  // The policy judges the popup's pages by their origin, as anywhere.
  json admitted = run("popup", invoke_script("browser_close"));
  EXPECT_EQ(admitted["ok"], true) << admitted.dump();
  mark = site_->mark();
  run("popup", "location.href = 'https://evil.test/popup'; return true;");
  ASSERT_TRUE(site_->find_report("popup-loaded", mark, kStepTimeout,
                                 {{"host", "evil.test"}}))
      << diagnostics();
  json refused = run("popup", invoke_script("browser_close"));
  EXPECT_EQ(refused["error"], "Command browser_close not allowed by ACL")
      << refused.dump();

  // window.close() from the page closes the window; the program goes on.
  run("popup", "setTimeout(() => window.close(), 0); return true;");
  EXPECT_TRUE(window_gone("popup evil.test")) << diagnostics();
  json main = run("main", "return location.href;");
  EXPECT_EQ(main["value"], "https://nuve.test/") << main.dump();

  // That makes room for the next: a blank popup that its opener points
  // somewhere once an await is over, as sign-in helpers do.
  auto [blank_x, blank_y] = add_button(
      "blank", 280,
      "const w = window.open();\n"
      "report('opened', {isNull: w === null});\n"
      "setTimeout(() => { w.location.href = '" +
          std::string(kPopupUrl) + "?late'; }, 300);");
  mark = site_->mark();
  ASSERT_TRUE(click(x(), blank_x, blank_y));
  opened = site_->find_report("opened", mark, kStepTimeout);
  ASSERT_TRUE(opened) << diagnostics();
  EXPECT_EQ((*opened)["isNull"], false) << opened->dump();
  loaded = site_->find_report("popup-loaded", mark, kStepTimeout);
  ASSERT_TRUE(loaded) << "the blank popup was not sent on\n" << diagnostics();
  EXPECT_EQ((*loaded)["href"], std::string(kPopupUrl) + "?late");
  EXPECT_EQ((*loaded)["hasOpener"], true) << loaded->dump();
  close_and_expect_clean_exit(window_);
  EXPECT_EQ(stderr_text().find("CRITICAL"), std::string::npos)
      << stderr_text();
}

// Operations called without a label answer for the calling page's own
// window and webview: in a popup, the popup's.
TEST_F(PopupTest, OperationsWithoutALabelAnswerForThePopupItself) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto [bx, by] = add_button("own", 40,
                             "window.open('" + std::string(kPopupUrl) +
                                 "', 'own', 'width=500,height=400');");
  Site::Mark mark = site_->mark();
  ASSERT_TRUE(click(x(), bx, by)) << "the X server has no XTest";
  ASSERT_TRUE(site_->find_report("popup-loaded", mark, kStepTimeout))
      << "the popup did not load\n" << diagnostics();
  ASSERT_TRUE(find_window(x(), kPopupTitle, kStepTimeout)) << diagnostics();

  const char* kAsk =
      "const ask = (name) => window.nuve.invoke(name, {});\n"
      "return {window: await ask('shell.window.current'),\n"
      "  inner: await ask('shell.window.inner_size'),\n"
      "  outer: await ask('shell.window.outer_size'),\n"
      "  webview: await ask('shell.webview.size'),\n"
      "  title: await ask('shell.window.title')};";
  json popup = run("popup", kAsk);
  ASSERT_EQ(popup["ok"], true) << popup.dump();
  const json size = {{"width", 500}, {"height", 400}};
  EXPECT_EQ(popup["value"]["window"], "popup-1") << popup.dump();
  EXPECT_EQ(popup["value"]["inner"], size) << popup.dump();
  // No window manager draws a frame here.
  EXPECT_EQ(popup["value"]["outer"], size) << popup.dump();
  EXPECT_EQ(popup["value"]["webview"], size) << popup.dump();
  EXPECT_EQ(popup["value"]["title"], kPopupTitle) << popup.dump();

  // The main page still answers for its own.
  json main = run("main", kAsk);
  ASSERT_EQ(main["ok"], true) << main.dump();
  EXPECT_EQ(main["value"]["window"], "main") << main.dump();
  EXPECT_EQ(main["value"]["inner"], json({{"width", 1280}, {"height", 840}}))
      << main.dump();
  EXPECT_EQ(main["value"]["title"], "NUVE") << main.dump();
  close_and_expect_clean_exit(window_);
}

// A document the site writes into an about:blank popup or iframe it made
// (document.open() takes every listener off the window) still gets an
// answer to each call. In an iframe it is the site's own document, placed
// in the site's page, and admitted; a popup's top document is judged by
// the address the popup committed, about:blank, and refused.
TEST_F(PopupTest, CallsFromWrittenDocumentsSettle) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  // What the written document runs: a call, kept where its writer reads it,
  // and after a turn of the loop a second one.
  const std::string written =
      "<script>window.answers = [];\n"
      "const ask = () => window.nuve.invoke('shell.app.name').then(\n"
      "    (v) => ['ok', v], (e) => ['refused', e]);\n"
      "window.first = ask();\n"
      "window.second = new Promise((r) => setTimeout(r, 50)).then(ask);\n"
      "</scr" "ipt>";
  const std::string settle =
      "const settled = (p) => Promise.race([p, new Promise((r) =>\n"
      "    setTimeout(() => r('pending'), 5000))]);\n";
  json frame = run(
      "main",
      settle +
          "const f = document.createElement('iframe');\n"
          "document.body.appendChild(f);\n"
          "const d = f.contentDocument;\n"
          "d.open(); d.write(" + json(written).dump() + "); d.close();\n"
          "return [await settled(f.contentWindow.first),\n"
          "        await settled(f.contentWindow.second)];");
  const json kAnswered = json::array({json::array({"ok", "NUVE"}),
                                      json::array({"ok", "NUVE"})});
  EXPECT_EQ(frame["value"], kAnswered) << frame.dump();

  auto [bx, by] = add_button(
      "write", 40,
      "const w = window.open();\n"
      "w.document.open(); w.document.write(" + json(written).dump() + ");\n"
      "w.document.close();\n"
      "window.written = w;");
  ASSERT_TRUE(click(x(), bx, by)) << "the X server has no XTest";
  json popup;
  ASSERT_TRUE(wait_until(
      x(),
      [&] {
        popup = run("main", "return window.written ? true : null;");
        return popup["value"] == true;
      },
      kStepTimeout))
      << "the click did not open the popup\n" << diagnostics();
  popup = run("main", settle +
                          "return [await settled(window.written.first),\n"
                          "        await settled(window.written.second)];");
  const json kRefused = {"refused", "Command shell.app.name not allowed by ACL"};
  EXPECT_EQ(popup["value"], json::array({kRefused, kRefused})) << popup.dump();
  close_and_expect_clean_exit(window_);
}

// The page the shell shows for a failed load is no document of any site:
// the page that opened the popup it shows in cannot read it.
TEST_F(PopupTest, TheOpenerCannotReadTheErrorPageOfItsPopup) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto [bx, by] = add_button(
      "fail", 40,
      "window.failing = window.open('https://gone.invalid/', 'fail',\n"
      "                             'width=500,height=400');");
  ASSERT_TRUE(click(x(), bx, by)) << "the X server has no XTest";
  // The popup's title follows its page's, the error page's heading.
  ASSERT_TRUE(wait_until(
      x(),
      [&] {
        for (const char* heading : {"gone.invalid refused to connect",
                                    "gone.invalid could not be found",
                                    "gone.invalid could not be reached"}) {
          if (find_window(x(), heading, milliseconds(0))) return true;
        }
        return false;
      },
      kStepTimeout))
      << "the popup showed no error page\n" << diagnostics();
  json read = run("main",
                  "const w = window.failing;\n"
                  "const tries = {href: () => w.location.href,\n"
                  "  origin: () => w.origin, title: () => w.document.title,\n"
                  "  text: () => w.document.body.textContent};\n"
                  "const seen = {};\n"
                  "for (const [what, get] of Object.entries(tries)) {\n"
                  "  try { seen[what] = String(get()); }\n"
                  "  catch (e) { seen[what] = e.name; }\n"
                  "}\n"
                  "return seen;");
  const json kBlocked = {{"href", "SecurityError"},
                         {"origin", "SecurityError"},
                         {"title", "SecurityError"},
                         {"text", "SecurityError"}};
  EXPECT_EQ(read["value"], kBlocked) << read.dump();
  close_and_expect_clean_exit(window_);
}

TEST_F(PopupTest, OnePopupAtATimeNoneWithoutAClickAndAllGoWithMain) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  // A script's window.open, with no click behind it, opens nothing.
  json blocked = run("main", "return window.open('" + std::string(kPopupUrl) +
                                 "') === null;");
  EXPECT_EQ(blocked["value"], true) << blocked.dump();

  auto [bx, by] = add_button(
      "many", 40,
      "let opened = 0;\n"
      "for (let i = 0; i < 5; ++i) {\n"
      "  if (window.open('" + std::string(kPopupUrl) + "?n=' + i)) ++opened;\n"
      "}\n"
      "report('opened', {count: opened});");
  Site::Mark mark = site_->mark();
  ASSERT_TRUE(click(x(), bx, by)) << "the X server has no XTest";
  auto opened = site_->find_report("opened", mark, kStepTimeout);
  ASSERT_TRUE(opened) << "the click did not reach the button\n"
                      << diagnostics();
  EXPECT_EQ((*opened)["count"], 1) << opened->dump();
  ASSERT_TRUE(site_->find_report("popup-loaded", mark, kStepTimeout))
      << diagnostics();
  auto popup = find_window(x(), kPopupTitle, kStepTimeout);
  ASSERT_TRUE(popup) << diagnostics();
  // No size among its features: the default.
  Geometry g = geometry(x(), *popup);
  EXPECT_EQ(std::make_pair(g.width, g.height), std::make_pair(800, 600));
  // Another click while it is open gets nothing either.
  mark = site_->mark();
  ASSERT_TRUE(click(x(), bx, by));
  opened = site_->find_report("opened", mark, kStepTimeout);
  ASSERT_TRUE(opened) << diagnostics();
  EXPECT_EQ((*opened)["count"], 0) << opened->dump();
  EXPECT_EQ(site_->reports("popup-loaded", 0).size(), 1u) << site_->log();

  // Closing window "main" ends the program with the popup still open.
  close_and_expect_clean_exit(window_);
  // Nothing went wrong on the way that GLib or the engine noticed (a
  // popup's webview released once too often, say).
  EXPECT_EQ(stderr_text().find("CRITICAL"), std::string::npos)
      << stderr_text();
}

// Whether `upper` is stacked above `lower` among the screen's top-level
// windows.
bool stacked_above(Display* x, XWindow upper, XWindow lower) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
    return false;
  int upper_at = -1;
  int lower_at = -1;
  for (unsigned i = 0; i < count; ++i) {  // bottom to top
    if (children[i] == upper) upper_at = static_cast<int>(i);
    if (children[i] == lower) lower_at = static_cast<int>(i);
  }
  if (children) XFree(children);
  return upper_at >= 0 && lower_at >= 0 && upper_at > lower_at;
}

// "Sign in" clicked again while its popup is open behind the main window:
// the engine reuses the popup by its name, and it comes to the front with
// the keyboard.
TEST_F(PopupTest, ANamedPopupAskedForAgainComesToTheFront) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  auto [bx, by] = add_button(
      "signin", 40,
      "window.open('" + std::string(kPopupUrl) +
          "', 'signin', 'width=400,height=300');\n"
          "report('opened', {});");
  Site::Mark mark = site_->mark();
  ASSERT_TRUE(click(x(), bx, by)) << "the X server has no XTest";
  ASSERT_TRUE(site_->find_report("popup-loaded", mark, kStepTimeout))
      << diagnostics();
  auto popup = find_window(x(), kPopupTitle, kStepTimeout);
  ASSERT_TRUE(popup) << diagnostics();

  // The user goes back to the main window, which covers the popup.
  XRaiseWindow(x(), window_);
  focus_window(x(), window_);
  ASSERT_TRUE(wait_until(
      x(), [&] { return stacked_above(x(), window_, *popup); }, kStepTimeout));

  mark = site_->mark();
  ASSERT_TRUE(click(x(), bx, by));
  ASSERT_TRUE(site_->find_report("popup-loaded", mark, kStepTimeout))
      << "the popup was not asked for again\n" << diagnostics();
  EXPECT_EQ(find_window(x(), kPopupTitle, milliseconds(0)), popup)
      << "the same popup window";
  EXPECT_TRUE(wait_until(
      x(), [&] { return stacked_above(x(), *popup, window_); }, kStepTimeout))
      << "the popup stayed behind the main window";
  Window focus = 0;
  int revert = 0;
  EXPECT_TRUE(wait_until(
      x(),
      [&] {
        XGetInputFocus(x(), &focus, &revert);
        return focus == *popup;
      },
      kStepTimeout))
      << "the keyboard stayed with window " << focus;
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
