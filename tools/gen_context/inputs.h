#ifndef NUVE_GEN_CONTEXT_INPUTS_H_
#define NUVE_GEN_CONTEXT_INPUTS_H_

// What the generator reads from disk: the JSON files, the frontend folder
// and the icons (decoded with gdk-pixbuf, which nothing else here uses).
// A file that cannot be read or decoded stops the generator.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config_model.h"

namespace nuve::gen_context {

std::string read_file(const std::filesystem::path& path);

// A file holding one JSON object.
nlohmann::json read_json(const std::filesystem::path& path);

// Every file under `dir`, keyed by its path from there ("/index.html"),
// sorted by key.
std::vector<Asset> read_frontend(const std::filesystem::path& dir);

// The window icon: straight (not premultiplied) 8-bit RGBA, rows from the
// top, no padding between rows.
std::vector<uint8_t> read_icon(const std::filesystem::path& path);

// What an image file's header says: its format's name ("png"; empty when
// gdk-pixbuf knows no such format) and its size in pixels.
struct ImageInfo {
  std::string format;
  int width = 0;
  int height = 0;
};
ImageInfo image_info(const std::filesystem::path& path);

}  // namespace nuve::gen_context

#endif  // NUVE_GEN_CONTEXT_INPUTS_H_
