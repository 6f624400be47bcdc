// A load that fails shows the program's own page instead: what failed, in
// the program's look, with a "Try again" button that loads the address once
// more. The site is made unreachable by its proxy, which closes the
// CONNECT for it unanswered; a certificate for other names makes the TLS
// failure.

#include <algorithm>
#include <optional>
#include <string>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

// The harness's desktop states no preference and GTK's default is light.
constexpr Rgb kButton = kErrorLightButton;
constexpr Rgb kOtherPage{0x30, 0x50, 0xc0};  // https://other.test/page
constexpr int kTop = 100;

struct Point {
  int x = 0;
  int y = 0;
};

// The centre of the "Try again" button below row `top`: the rows that hold
// a long run of its colour (text in the same colour makes only short runs).
std::optional<Point> find_button(const Image& image, int top) {
  int first = -1;
  int last = -1;
  int left = image.width;
  int right = -1;
  for (int y = top; y < image.height; ++y) {
    int run = 0;
    for (int x = 0; x < image.width; ++x) {
      run = near(image.at(x, y), kButton, 10) ? run + 1 : 0;
      if (run == 60) {
        if (first < 0) first = y;
        last = y;
        left = std::min(left, x - 59);
      }
      if (run >= 60) right = std::max(right, x);
    }
  }
  if (first < 0 || last - first < 12) return std::nullopt;
  return Point{(left + right) / 2, (first + last) / 2};
}

// Our page below row `top`: mostly its background, and the button.
bool shows_error_page(const Image& image, int top) {
  return share_near(image, kErrorLightBackground, 3, 0, top) > 0.7 &&
         find_button(image, top).has_value();
}

class ErrorPageTest : public E2eTest {
 protected:
  // Waits for our page below row `top` and returns the button's place.
  Point wait_error_page(int top) {
    auto image = wait_for_pixels(
        window_, [&](const Image& i) { return shows_error_page(i, top); });
    auto button = image ? find_button(*image, top) : std::nullopt;
    if (!button || !shows_error_page(*image, top)) {
      ADD_FAILURE() << "no error page below " << top << ": " << keep(image)
                    << "\n"
                    << diagnostics();
      return {};
    }
    return *button;
  }

  // The page's text as select-all and copy give it, with a click at
  // (x, y) of the window first to give the page the keyboard.
  std::string page_text(int x, int y) {
    const Geometry g = geometry(this->x(), window_);
    EXPECT_TRUE(click(this->x(), g.x + x, g.y + y));
    EXPECT_TRUE(press_key(this->x(), "a", true));
    EXPECT_TRUE(press_key(this->x(), "c", true));
    std::optional<std::string> text;
    wait_until(
        this->x(),
        [&] {
          text = clipboard_text(this->x(), milliseconds(2000));
          return text && !text->empty();
        },
        kStepTimeout);
    return text.value_or("(nothing copied)");
  }

  void press(Point button) {
    const Geometry g = geometry(x(), window_);
    ASSERT_TRUE(click(x(), g.x + button.x, g.y + button.y));
  }

  json open(std::string_view url) {
    return run("main", "return await window.nuve.invoke('browser_open', " +
                           json{{"url", url}, {"top", kTop}}.dump() + ");");
  }

  // The "nav" reports since `since` that name `url`.
  size_t navs_since(Site::Mark since, std::string_view url) const {
    size_t count = 0;
    for (const json& nav : site_->reports("nav", since))
      count += nav["url"] == url ? 1 : 0;
    return count;
  }
};

// The main window cannot reach the service: our page fills it, says which
// site failed, and "Try again" loads the site once it is back.
TEST_F(ErrorPageTest, TheServiceUnreachableThenBackByTryAgain) {
  ASSERT_NO_FATAL_FAILURE(start_site());
  ASSERT_TRUE(site_->set_unreachable("nuve.test", true));
  ASSERT_NO_FATAL_FAILURE(start(program_path()));
  window_ = wait_window();
  ASSERT_NE(window_, 0u);
  const Point button = wait_error_page(0);
  ASSERT_FALSE(HasFailure());

  const std::string text = page_text(10, 10);
  EXPECT_NE(text.find("nuve.test could not be reached"), std::string::npos)
      << text;
  EXPECT_NE(text.find("https://nuve.test/"), std::string::npos) << text;
  EXPECT_NE(text.find("Try again"), std::string::npos) << text;

  ASSERT_TRUE(site_->set_unreachable("nuve.test", false));
  const Site::Mark since = site_->mark();
  press(button);
  EXPECT_TRUE(site_->find_report("loaded", since, kStepTimeout,
                                 {{"host", "nuve.test"}}))
      << diagnostics();
  auto image = wait_for_pixels(window_, [](const Image& i) {
    return share_near(i, kSiteRootColour, 8) > 0.5;
  });
  EXPECT_TRUE(image && share_near(*image, kSiteRootColour, 8) > 0.5)
      << keep(image);
  close_and_expect_clean_exit(window_);
}

// In the in-app browser: showing our page is no navigation (the main page
// hears of the open, and of nothing more), and "Try again" is exactly one.
TEST_F(ErrorPageTest, InAppBrowserTryAgainIsOneNavigation) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  // The in-app browser exists before the failing open, so that open is
  // reported exactly once.
  ASSERT_EQ(open("https://evil.test/page")["ok"], true);
  ASSERT_TRUE(site_->find_report("loaded", 0, kStepTimeout,
                                 {{"host", "evil.test"}}));
  ASSERT_TRUE(site_->set_unreachable("other.test", true));
  const Site::Mark opened = site_->mark();
  ASSERT_EQ(open("https://other.test/page")["ok"], true);
  const Point button = wait_error_page(kTop + 1);
  ASSERT_FALSE(HasFailure());
  const std::string text = page_text(10, kTop + 10);
  EXPECT_NE(text.find("other.test could not be reached"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Try again"), std::string::npos) << text;

  ASSERT_TRUE(site_->set_unreachable("other.test", false));
  const Site::Mark pressed = site_->mark();
  ASSERT_NO_FATAL_FAILURE(press(button));
  ASSERT_TRUE(site_->find_report("loaded", pressed, kStepTimeout,
                                 {{"host", "other.test"}}))
      << diagnostics();
  auto image = wait_for_pixels(window_, [](const Image& i) {
    return share_near(i, kOtherPage, 8, 0, kTop + 1) > 0.5;
  });
  EXPECT_TRUE(image && share_near(*image, kOtherPage, 8, 0, kTop + 1) > 0.5)
      << keep(image);
  // Every nav report was sent before the page loaded.
  const std::string url = "https://other.test/page";
  EXPECT_EQ(site_->reports("nav", opened).size(), 2u) << site_->log();
  EXPECT_EQ(navs_since(opened, url), 2u) << site_->log();
  EXPECT_EQ(navs_since(pressed, url), 1u) << site_->log();
}

// A name that does not resolve, behind the proxy: our page, in the
// in-app browser's part of the window only.
TEST_F(ErrorPageTest, InAppBrowserUnresolvableName) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  ASSERT_EQ(open("https://nowhere.invalid/a?b=<c>")["ok"], true);
  wait_error_page(kTop + 1);
  auto image = capture(x(), window_);
  ASSERT_TRUE(image);
  EXPECT_GT(share_near(*image, kSiteRootColour, 8, 0, 0, -1, kTop - 1), 0.5)
      << "the main page keeps its strip: " << keep(image);
  const std::string text = page_text(10, kTop + 10);
  EXPECT_NE(text.find("https://nowhere.invalid/a?b=%3Cc%3E"),
            std::string::npos)
      << text;
}

// A certificate that is not for the site: our page, which says so, offers
// no way past it, and nothing from the site is ever asked for, not even by
// "Try again".
TEST_F(ErrorPageTest, CertificateFailureIsShownAndNeverBypassed) {
  ASSERT_NO_FATAL_FAILURE(start_program_on_site());
  const Site::Mark since = site_->mark();
  ASSERT_EQ(open("https://untrusted.test/page")["ok"], true);
  const Point button = wait_error_page(kTop + 1);
  ASSERT_FALSE(HasFailure());
  const std::string text = page_text(10, kTop + 10);
  EXPECT_NE(text.find("The connection to untrusted.test is not secure"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("certificate is for another site"), std::string::npos)
      << text;

  const Site::Mark pressed = site_->mark();
  ASSERT_NO_FATAL_FAILURE(press(button));
  EXPECT_TRUE(site_->find_report("nav", pressed, kStepTimeout,
                                 {{"url", "https://untrusted.test/page"}}));
  wait_error_page(kTop + 1);
  for (const json& request : site_->reports("request", since))
    EXPECT_NE(request["host"], "untrusted.test") << request.dump();
}

}  // namespace
}  // namespace nuve::e2e
