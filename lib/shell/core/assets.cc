/*
 * Finds the asset for a request path by trying a few spellings of it in the table, then the start
 * page.
 */
#include "core/assets.h"

#include <string>

namespace nuve::shell {
namespace {

constexpr std::string_view kIndex = "/index.html";

std::optional<Asset> find(const AssetTable& table, std::string_view key) {
  if (auto it = table.find(key); it != table.end()) return it->second;
  return std::nullopt;
}

}  // namespace

std::optional<Asset> lookup_asset(const AssetTable& table,
                                  std::string_view path) {
  // Without '?' or '#' the search gives npos, and substr keeps the whole path.
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return find(table, kIndex);

  // Keys are absolute; accept a path given without its leading slash.
  std::string base;
  if (path.front() != '/') base = "/";
  base += path;
  // For "docs/" this tries "/docs", "/docs.html", then "/docs/index.html".
  for (std::string_view suffix : {"", ".html", "/index.html"}) {
    if (auto asset = find(table, base + std::string(suffix))) return asset;
  }
  return find(table, kIndex);
}

}  // namespace nuve::shell
