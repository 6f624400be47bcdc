// A load that fails shows the program's own page instead: what failed, in
// the program's look, with a "Try again" button that loads the address once
// more. The site is made unreachable by its proxy, which closes the
// CONNECT for it unanswered; a certificate for other names makes the TLS
// failure.

#include <string>

#include "error_page_fixture.h"

namespace nuve::e2e {
namespace {

using nlohmann::json;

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
