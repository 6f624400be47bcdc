#ifndef NUVE_SHELL_PORT_PASTE_H_
#define NUVE_SHELL_PORT_PASTE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Images pasted into a page from the clipboard (js/paste.js). A page gets
// them as a PNG File; what a huge image would cost (its decoding, its PNG
// encoding on the UI thread and its trip to the page as text) is capped.

namespace nuve::shell {

// At most 16,384 pixels a side and 40 million pixels in all (an 8K
// screenshot is 33 million), and at most 32 MiB of PNG.
inline constexpr uint32_t kMaxPastedImageSide = 16384;
inline constexpr uint64_t kMaxPastedImagePixels = 40'000'000;
inline constexpr size_t kMaxPastedImageBytes = 32u << 20;

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size a PNG's header gives, or nullopt when `bytes` do not start as a
// PNG does (signature, then an IHDR chunk with a size above 0). Pure.
std::optional<ImageSize> png_size(std::string_view bytes);

// Why an image of `size` (and `png_bytes` of PNG, 0 before it is encoded)
// is not pasted, or nullopt when it may be. Pure.
std::optional<std::string> pasted_image_refusal(ImageSize size,
                                                size_t png_bytes);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_PASTE_H_
