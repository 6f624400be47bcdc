/*
 * Reads an image's size from the PNG header alone, without decoding any pixels, and words the
 * refusal of an image that is empty or too large.
 */
#include "shell/port/paste.h"

namespace nuve::shell {

namespace {

// The caller makes sure four bytes exist from `at`. The cast matters where char is signed: a byte
// of 0x80 or more would otherwise set all the higher bits.
uint32_t big_endian(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

std::optional<ImageSize> png_size(std::string_view bytes) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  // Signature, IHDR's length (13) and type, then width and height.
  if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature ||
      big_endian(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR")
    return std::nullopt;
  const ImageSize size{big_endian(bytes, 16), big_endian(bytes, 20)};
  if (size.width == 0 || size.height == 0) return std::nullopt;
  return size;
}

std::optional<std::string> pasted_image_refusal(ImageSize size,
                                                size_t png_bytes) {
  const std::string dimensions =
      std::to_string(size.width) + "x" + std::to_string(size.height);
  if (size.width == 0 || size.height == 0)
    return "the pasted image of " + dimensions + " pixels is empty";
  // Both limits are inclusive: 8000x5000 is exactly 40 million pixels and passes, while 16384x2442
  // keeps to the side limit but has 40,009,728 pixels and is refused.
  if (size.width > kMaxPastedImageSide || size.height > kMaxPastedImageSide ||
      uint64_t{size.width} * size.height > kMaxPastedImagePixels) {
    return "the pasted image of " + dimensions +
           " pixels is larger than 40 million pixels or 16384 a side";
  }
  // A size of 0 passes here, so the pixel limits can be tested before encoding.
  if (png_bytes > kMaxPastedImageBytes) {
    return "the pasted image of " + dimensions + " pixels takes " +
           std::to_string(png_bytes) + " bytes as PNG, more than 32 MiB";
  }
  return std::nullopt;
}

}  // namespace nuve::shell
