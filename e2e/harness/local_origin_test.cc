// The built-in page at the local origin, as the real shell serves it to a
// webview sent there (local_origin_host: the shell, the GTK backend and the
// e2e context with the window pointed at the local origin).

#include <fstream>
#include <sstream>

#include "e2e_fixture.h"

namespace nuve::e2e {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The text's ink: pixels that are neither the background nor far from the
// text colour's hue (anti-aliased edges blend the two).
struct Ink {
  int count = 0;  // pixels close to the text colour itself
  int left = 1 << 30;
  int top = 1 << 30;
  int right = -1;
  int bottom = -1;
};

Ink find_ink(const Image& image) {
  Ink ink;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      Rgb p = image.at(x, y);
      if (near(p, kLocalBackground, 24)) continue;
      if (near(p, kLocalText, 28)) ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

// The dark page with its text in the middle of the view.
bool shows_loading_page(const Image& image) {
  if (share_near(image, kLocalBackground, 2) < 0.95) return false;
  Ink ink = find_ink(image);
  if (ink.count < 10) return false;
  double cx = (ink.left + ink.right) / 2.0;
  double cy = (ink.top + ink.bottom) / 2.0;
  return std::abs(cx - image.width / 2.0) <= 10 &&
         std::abs(cy - image.height / 2.0) <= 10;
}

struct LocalCase {
  const char* url;
  const char* mime_type;  // "" where the content type is not fixed
  const char* name;       // of the test
};

void PrintTo(const LocalCase& c, std::ostream* out) { *out << c.url; }

constexpr LocalCase kLocalCases[] = {
    {"nuve://localhost/", "text/html", "Root"},
    {"nuve://localhost/word", "", "PathNamingNoAsset"},
};

class LocalOriginTest : public E2eTest,
                        public ::testing::WithParamInterface<LocalCase> {};

TEST_P(LocalOriginTest, ServesLoadingPageCentred) {
  const LocalCase& c = GetParam();
  const std::string host = NUVE_E2E_LOCAL_HOST;
  ASSERT_FALSE(host.empty()) << "local_origin_host was not built";
  const std::string expected = read_file(NUVE_E2E_FRONTEND_INDEX);
  ASSERT_NE(expected.find("Loading NUVE\u2026"), std::string::npos)
      << "frontend/index.html is not the loading page";

  ASSERT_NO_FATAL_FAILURE(start(host, {c.url}, /*read_stdout=*/true));
  XWindow window = wait_window();
  ASSERT_NE(window, 0u);

  // The host reports the main resource exactly as the engine received it.
  auto line = program_->stdout_lines()->take(
      [](std::string_view l) {
        return l.find("\"served\"") != std::string_view::npos;
      },
      kStartTimeout);
  ASSERT_TRUE(line) << "the host reported no load\n" << diagnostics();
  auto served = nlohmann::json::parse(*line);
  EXPECT_EQ(served["uri"], c.url);
  EXPECT_EQ(from_hex(served["hex"]), expected)
      << "served bytes differ from frontend/index.html";
  if (*c.mime_type) {
    EXPECT_EQ(served["mime"], c.mime_type);
  }

  // On screen, at the configured size and at the minimum.
  for (auto [w, h] : {std::pair{1280, 840}, std::pair{380, 560}}) {
    resize(x(), window, w, h);
    auto image = wait_for_pixels(window, [&](const Image& i) {
      return i.width == w && i.height == h && shows_loading_page(i);
    });
    ASSERT_TRUE(image);
    Ink ink = find_ink(*image);
    EXPECT_TRUE(shows_loading_page(*image))
        << "at " << image->width << "x" << image->height << ": "
        << share_near(*image, kLocalBackground, 2) * 100 << "% background, "
        << ink.count << " text pixels in [" << ink.left << "," << ink.right
        << "]x[" << ink.top << "," << ink.bottom << "]; " << keep(image);
  }

  close_and_expect_clean_exit(window);
}

INSTANTIATE_TEST_SUITE_P(Paths, LocalOriginTest,
                         ::testing::ValuesIn(kLocalCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace nuve::e2e
