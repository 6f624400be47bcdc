/*
 * Turns paths on disk into in-memory values: raw bytes, a parsed JSON object, a sorted list of
 * frontend assets, or flat icon pixels. The JSON and frontend readers both go through the same
 * whole-file read, so an unreadable file is reported the same way for either. Nothing is carried
 * from one call to the next. Problems end in fail(), except in the image header query, which
 * reports an unknown format as an empty name and leaves the decision to its caller.
 */
#include "inputs.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <system_error>

#include "diagnostics.h"

namespace nuve::gen_context {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Judges by the last extension alone, never by content: "app.min.js" is looked up as ".js", and a
// name without an extension gets the generic binary type.
std::string mime_type_of(const fs::path& path) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  };
  std::string extension = path.extension().string();
  // Lowercased so that "LOGO.PNG" matches ".png". The unsigned char parameter matters: tolower is
  // undefined for negative values other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  auto it = kTypes.find(extension);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

}  // namespace

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path.string(), "cannot read");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

json read_json(const fs::path& path) {
  // With exceptions off, a syntax error comes back as a discarded value, so the message below can
  // name the file.
  json value =
      json::parse(read_file(path), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) fail(path.string(), "not valid JSON");
  if (!value.is_object()) fail(path.string(), "not a JSON object");
  return value;
}

std::vector<Asset> read_frontend(const fs::path& dir) {
  std::error_code error;
  // The error_code overload makes a missing path yield false instead of throwing.
  if (!fs::is_directory(dir, error)) fail(dir.string(), "not a directory");
  std::vector<Asset> assets;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // For dir "web", the file "web/js/app.js" gets the key "/js/app.js".
    const fs::path relative = entry.path().lexically_relative(dir);
    assets.push_back({"/" + relative.generic_string(), read_file(entry.path()),
                      mime_type_of(entry.path())});
  }
  if (assets.empty()) fail(dir.string(), "holds no file");
  // Directory iteration order is unspecified; sorting keeps the result the same for the same
  // files.
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.key < b.key; });
  return assets;
}

std::vector<uint8_t> read_icon(const fs::path& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pixbuf == nullptr) {
    // Copied before g_clear_error frees the message it comes from.
    std::string what = error != nullptr ? error->message : "cannot decode";
    g_clear_error(&error);
    fail(path.string(), what);
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (width != static_cast<int>(kIconSide) ||
      height != static_cast<int>(kIconSide)) {
    fail(path.string(), "must be 256 x 256, is " + std::to_string(width) +
                            " x " + std::to_string(height));
  }
  // The row copy below takes four bytes per pixel, which holds only for this layout.
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4 ||
      !gdk_pixbuf_get_has_alpha(pixbuf)) {
    fail(path.string(), "must be 8-bit RGBA");
  }
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<uint8_t> rgba;
  rgba.reserve(kIconSide * kIconSide * 4);
  for (uint32_t row = 0; row < kIconSide; ++row) {
    // Rows start `stride` bytes apart, which can be more than the pixels fill; copying only
    // kIconSide * 4 bytes drops the padding.
    const guint8* start = pixels + static_cast<size_t>(row) * stride;
    rgba.insert(rgba.end(), start, start + kIconSide * 4);
  }
  // The pixels belong to the pixbuf, so it is released only after the last row is copied.
  g_object_unref(pixbuf);
  return rgba;
}

ImageInfo image_info(const fs::path& path) {
  ImageInfo info;
  GdkPixbufFormat* format =
      gdk_pixbuf_get_file_info(path.c_str(), &info.width, &info.height);
  // The name is a newly allocated string that the caller must g_free; the format itself is not
  // ours to free.
  std::unique_ptr<gchar, decltype(&g_free)> name(
      format ? gdk_pixbuf_format_get_name(format) : nullptr, &g_free);
  if (name) info.format = name.get();
  return info;
}

}  // namespace nuve::gen_context
