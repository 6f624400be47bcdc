#ifndef NUVE_E2E_HARNESS_ERROR_PAGE_FIXTURE_H_
#define NUVE_E2E_HARNESS_ERROR_PAGE_FIXTURE_H_

// Finding and reading the program's error page on screen: it has no command
// channel, so its button is found by colour and clicked with XTest, and its
// text read through select-all and copy.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "e2e_fixture.h"

namespace nuve::e2e {

using nlohmann::json;

// The harness's desktop states no preference and GTK's default is light.
inline constexpr Rgb kButton = kErrorLightButton;
inline constexpr Rgb kOtherPage{0x30, 0x50, 0xc0};  // https://other.test/page
inline constexpr int kTop = 100;

struct Point {
  int x = 0;
  int y = 0;
};

// The centre of the "Try again" button below row `top`: the rows that hold
// a long run of its colour (text in the same colour makes only short runs).
inline std::optional<Point> find_button(const Image& image, int top) {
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
inline bool shows_error_page(const Image& image, int top) {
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

}  // namespace nuve::e2e

#endif  // NUVE_E2E_HARNESS_ERROR_PAGE_FIXTURE_H_
