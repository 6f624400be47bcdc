/*
 * Checks how an image's size is read from the first bytes of a PNG, and when an image is refused
 * for its size. No real picture is needed: the header is built by hand with any 32-bit width and
 * height, and the refusal test passes sizes and byte counts as plain numbers. Both functions
 * answer with an optional, empty for bytes that give no size and for an image that is accepted.
 */
#include "shell/port/paste.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nuve::shell {
namespace {

// A PNG's first 24 bytes: signature, IHDR length and type, width, height.
std::string png_head(uint32_t width, uint32_t height) {
  // The length 16 is given because the literal holds zero bytes; without it the string would end
  // after the 8-byte signature.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t value : {width, height}) {
    // Most significant byte first, as PNG stores numbers: 0x12345678 becomes 12 34 56 78.
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<char>((value >> shift) & 0xff));
  }
  return bytes + std::string("\x08\x06\0\0\0", 5);
}

TEST(PngSize, ReadsTheHeaderAndRefusesWhatIsNoPng) {
  struct Case {
    std::string bytes;
    std::optional<ImageSize> expected;
    const char* why;
  };
  const std::string good = png_head(3, 2);
  // Width and height end at byte 24, so the cut at 23 is the longest header that must still be
  // refused.
  const Case cases[] = {
      {good, ImageSize{3, 2}, "a PNG"},
      {png_head(0x12345678, 0xfedcba98), ImageSize{0x12345678, 0xfedcba98},
       "big-endian, every byte read"},
      {good.substr(0, 23), std::nullopt, "cut inside the height"},
      {"", std::nullopt, "nothing"},
      {"GIF89a" + good.substr(6), std::nullopt, "another signature"},
      {good.substr(0, 12) + "IDAT" + good.substr(16), std::nullopt,
       "no IHDR first"},
      {png_head(0, 5), std::nullopt, "no width"},
      {png_head(5, 0), std::nullopt, "no height"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(png_size(c.bytes), c.expected);
  }
}

TEST(PastedImage, HugeImagesAreRefusedWithTheReason) {
  struct Case {
    ImageSize size;
    size_t bytes;
    bool refused;
    const char* why;
  };
  // The pixel cap is tested from both sides: 16384 x 2441 is 39,993,344 and passes, 8000 x 5001 is
  // 40,008,000 and does not. The product of the two largest sides would wrap to 1 in 32 bits and
  // look tiny.
  const Case cases[] = {
      {{7680, 4320}, 30u << 20, false, "an 8K screenshot"},
      {{16384, 2441}, 0, false, "the longest side, under the pixel cap"},
      {{16385, 10}, 0, true, "a side too long"},
      {{10, 16385}, 0, true, "a side too long, upright"},
      {{8000, 5001}, 0, true, "more than 40 million pixels"},
      {{0xffffffff, 0xffffffff}, 0, true, "the product overflows 32 bits"},
      {{100, 100}, (32u << 20) + 1, true, "more PNG than 32 MiB"},
      {{100, 100}, 32u << 20, false, "32 MiB exactly"},
      {{0, 100}, 0, true, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto refusal = pasted_image_refusal(c.size, c.bytes);
    EXPECT_EQ(refusal.has_value(), c.refused);
    if (refusal) {
      EXPECT_NE(refusal->find(std::to_string(c.size.width) + "x" +
                              std::to_string(c.size.height)),
                std::string::npos)
          << *refusal;
    }
  }
}

}  // namespace
}  // namespace nuve::shell
