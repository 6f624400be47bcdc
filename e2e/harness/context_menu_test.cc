// The context menus of both webviews, read from the menus GTK shows (the
// test host menu_host prints each one's items), on a link, an image, a
// selection, an editable field with a misspelt word and the bare page.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_fixture.h"

// Xlib's, declared alone: its header's macros clash with GoogleTest's.
extern "C" unsigned long XDefaultRootWindow(Display* display);

namespace nuve::e2e {
namespace {

// Whether this build has the web inspector (debug and sanitizer builds).
constexpr bool kInspectorBuilt = NUVE_DEVTOOLS;

using Items = std::vector<std::string>;

// A strip of the page with one target of each kind, fixed at its top-left
// (inside the main webview's strip above the in-app browser); returns their
// rectangles by name. The textarea holds the misspelt word once typed.
constexpr char kTargets[] = R"JS(
  const box = document.createElement('div');
  box.style = 'position:fixed;left:0;top:0;width:100%;height:90px;' +
              'background:#fff;z-index:99';
  box.innerHTML =
      '<a id="t-link" href="https://other.test/page" ' +
      'style="position:absolute;left:10px;top:30px">a link</a>' +
      '<img id="t-image" width="40" height="30" style="position:absolute;' +
      'left:110px;top:25px" src="data:image/png;base64,iVBORw0KGgoAAAANSUhE' +
      'UgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5E' +
      'rkJggg==">' +
      '<span id="t-text" style="position:absolute;left:200px;top:30px">' +
      'selected words</span>' +
      '<textarea id="t-field" spellcheck="true" style="position:absolute;' +
      'left:360px;top:10px;width:200px;height:60px;font:16px sans-serif">' +
      '</textarea>';
  document.body.appendChild(box);
  const rect = (id) =>
      document.getElementById(id).getBoundingClientRect().toJSON();
  return {link: rect('t-link'), image: rect('t-image'), text: rect('t-text'),
          field: rect('t-field')};
)JS";

bool has(const Items& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

bool has_part(const Items& items, const std::string& part) {
  return std::any_of(items.begin(), items.end(), [&](const std::string& i) {
    return i.find(part) != std::string::npos;
  });
}

std::string joined(const Items& items) {
  std::string text;
  for (const std::string& item : items) text += "[" + item + "] ";
  return text;
}

class ContextMenuTest : public E2eTest {
 protected:
  void start_host() {
    const std::string host = NUVE_E2E_MENU_HOST;
    ASSERT_FALSE(host.empty()) << "menu_host was not built";
    ASSERT_NO_FATAL_FAILURE(install_browser_handler());
    ASSERT_NO_FATAL_FAILURE(start_site());
    ASSERT_NO_FATAL_FAILURE(start(host, {}, /*read_stdout=*/true));
    window_ = wait_window();
    ASSERT_NE(window_, 0u);
    ASSERT_TRUE(site_->find_report("loaded", 0, kStartTimeout,
                                   {{"host", "nuve.test"}}))
        << diagnostics();
  }

  // The items of the menu a right click at (sx, sy) shows; nullopt when
  // none shows within `timeout`. The menu is left open.
  std::optional<Items> menu_at(std::pair<int, int> at,
                               milliseconds timeout = kStepTimeout) {
    const size_t mark = program_->stdout_lines()->count();
    EXPECT_TRUE(click(x(), at.first, at.second, 3));
    auto line = program_->stdout_lines()->find(
        mark,
        [](std::string_view l) {
          return l.find("\"menu\"") != std::string_view::npos;
        },
        timeout);
    if (!line) return std::nullopt;
    std::printf("menu: %s\n", line->c_str());
    Items items = nlohmann::json::parse(*line)["items"].get<Items>();
    // Builds with the web inspector add it to every menu, in a section of
    // its own; without it (and the separators it brings) the menu is as in
    // release.
    if (kInspectorBuilt) {
      EXPECT_EQ(std::count(items.begin(), items.end(), "Inspect Element"), 1)
          << joined(items);
      std::erase(items, "Inspect Element");
      Items tidy;
      for (const std::string& item : items) {
        if (item == "-" && (tidy.empty() || tidy.back() == "-")) continue;
        tidy.push_back(item);
      }
      if (!tidy.empty() && tidy.back() == "-") tidy.pop_back();
      items = std::move(tidy);
    }
    return items;
  }

  // With NUVE_E2E_SHOTS naming a folder, keeps the screen (the menu
  // included: it is a window of its own) there as <name>.ppm.
  void shoot(const std::string& name) {
    const char* folder = std::getenv("NUVE_E2E_SHOTS");
    if (folder == nullptr || *folder == '\0') return;
    ASSERT_TRUE(wait_until(x(), [&] { return popups_shown(x()) > 0; },
                           kStepTimeout));
    // Painted: two captures in a row alike.
    std::optional<Image> screen;
    std::optional<Image> before;
    wait_until(
        x(),
        [&] {
          before = std::move(screen);
          screen = capture(x(), XDefaultRootWindow(x()));
          return screen && before && screen->pixels.size() ==
                                          before->pixels.size() &&
                 std::equal(screen->pixels.begin(), screen->pixels.end(),
                            before->pixels.begin(), [](Rgb a, Rgb b) {
                              return a.r == b.r && a.g == b.g && a.b == b.b;
                            });
        },
        kStepTimeout);
    ASSERT_TRUE(screen && write_ppm(*screen, std::string(folder) + "/" +
                                                 name + ".ppm"));
  }

  void close_menu() {
    press_key(x(), "Escape", false);
    EXPECT_TRUE(wait_until(x(), [&] { return popups_shown(x()) == 0; },
                           kStepTimeout));
  }

  // Checks the menus of one webview whose targets (kTargets) lie `top`
  // pixels below the window's top, driven on `channel`.
  void check_menus(std::string_view channel, int top, bool browser) {
    const nlohmann::json targets = run(channel, kTargets);
    ASSERT_EQ(targets["ok"], true) << targets.dump();
    const nlohmann::json& rects = targets["value"];

    // A link: to the desktop's browser, or copied; nothing opens here.
    auto link = menu_at(screen_centre(rects["link"], top));
    ASSERT_TRUE(link) << "no menu on the link\n" << diagnostics();
    EXPECT_EQ(link->front(), "Open Link in Browser") << joined(*link);
    EXPECT_TRUE(has_part(*link, "Copy Link")) << joined(*link);
    for (const char* gone : {"Open Link", "Open Link in New Window",
                             "Download Linked File", "Open Page in Browser",
                             "Back", "Reload", "Inspect Element"})
      EXPECT_FALSE(has(*link, gone)) << gone << ": " << joined(*link);
    shoot(std::string(channel) + "-link-menu");
    close_menu();

    // An image: copy and save, no window of its own.
    auto image = menu_at(screen_centre(rects["image"], top));
    ASSERT_TRUE(image) << "no menu on the image";
    EXPECT_TRUE(has(*image, "Save Image")) << joined(*image);
    EXPECT_TRUE(has_part(*image, "Copy Image")) << joined(*image);
    EXPECT_FALSE(has_part(*image, "New Window")) << joined(*image);
    close_menu();

    // A selection: copy it.
    ASSERT_EQ(run(channel,
                  "getSelection().selectAllChildren("
                  "document.getElementById('t-text')); return true;")["ok"],
              true);
    auto selection = menu_at(screen_centre(rects["text"], top));
    ASSERT_TRUE(selection) << "no menu on the selection";
    EXPECT_TRUE(has(*selection, "Copy")) << joined(*selection);
    EXPECT_FALSE(has(*selection, "Back")) << joined(*selection);
    close_menu();

    // An editable field with a misspelt word: the engine's suggestions and
    // its spelling items, then editing.
    ASSERT_EQ(run(channel,
                  "document.getElementById('t-field').focus(); return true;")
                  ["ok"],
              true);
    for (const char* key : {"w", "r", "o", "l", "d", "space"})
      ASSERT_TRUE(press_key(x(), key, false));
    ASSERT_TRUE(site_->run(channel,
                           "return await new Promise(r => { const f = "
                           "document.getElementById('t-field'); const t = "
                           "() => f.value === 'wrold ' ? r(true) : "
                           "setTimeout(t, 50); t(); });",
                           kStepTimeout));
    const nlohmann::json& field = rects["field"];
    const Geometry g = geometry(x(), window_);
    auto editable = menu_at(
        {g.x + static_cast<int>(field["x"].get<double>()) + 14,
         g.y + top + static_cast<int>(field["y"].get<double>()) + 12});
    ASSERT_TRUE(editable) << "no menu on the field";
    EXPECT_TRUE(has(*editable, "world")) << joined(*editable);
    EXPECT_TRUE(has_part(*editable, "Ignore Spelling")) << joined(*editable);
    EXPECT_TRUE(has_part(*editable, "Learn Spelling")) << joined(*editable);
    EXPECT_TRUE(has(*editable, "Paste")) << joined(*editable);
    shoot(std::string(channel) + "-spelling-menu");
    close_menu();

    // The bare page: history and the page out in the in-app browser;
    // nothing at all on the site's own page.
    auto page = menu_at({g.x + 900, g.y + top + 60},
                        browser ? kStepTimeout : milliseconds(2000));
    if (browser) {
      ASSERT_TRUE(page) << "no menu on the in-app browser's page";
      EXPECT_TRUE(has(*page, "Back")) << joined(*page);
      EXPECT_TRUE(has(*page, "Reload")) << joined(*page);
      EXPECT_EQ(page->back(), "Open Page in Browser") << joined(*page);
      close_menu();
    } else if (kInspectorBuilt) {
      // Nothing but the inspector's item.
      ASSERT_TRUE(page);
      EXPECT_TRUE(page->empty()) << joined(*page);
      close_menu();
    } else {
      EXPECT_FALSE(page) << joined(page.value_or(Items{}));
      EXPECT_EQ(popups_shown(x()), 0u);
    }
  }
};

TEST_F(ContextMenuTest, FitsAOneSiteAppInBothWebviews) {
  ASSERT_NO_FATAL_FAILURE(start_host());
  ASSERT_NO_FATAL_FAILURE(check_menus("main", 0, false));

  // "Open Link in Browser" hands the link to the desktop's browser.
  const nlohmann::json rects = run("main", kTargets);
  ASSERT_TRUE(menu_at(screen_centre(rects["value"]["link"])));
  ASSERT_TRUE(press_key(x(), "Down", false));
  ASSERT_TRUE(press_key(x(), "Return", false));
  ASSERT_TRUE(wait_until(x(), [&] { return !opened().empty(); }, kStepTimeout))
      << diagnostics();
  EXPECT_EQ(opened(), std::vector<std::string>{"https://other.test/page"});

  ASSERT_NO_FATAL_FAILURE(open_in_app("https://evil.test/page", "evil.test",
                                      100));
  ASSERT_NO_FATAL_FAILURE(check_menus("inapp", 100, true));
  // Once more on the in-app browser's link, now that its page has painted
  // the targets (for the picture).
  const nlohmann::json inapp = run("inapp", kTargets);
  ASSERT_TRUE(menu_at(screen_centre(inapp["value"]["link"], 100)));
  shoot("inapp-link-menu");
  close_menu();
  close_and_expect_clean_exit(window_);
}

}  // namespace
}  // namespace nuve::e2e
