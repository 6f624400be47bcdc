#include "shell/gtk/drop.h"

#include <algorithm>
#include <memory>

#include "shell/gtk/gobject_ptr.h"
#include "url/url.h"

namespace nuve::shell::gtk {

std::vector<std::string> uri_list_entries(std::string_view text) {
  const std::string copy(text);
  std::vector<std::string> uris;
  gchar** entries = g_uri_list_extract_uris(copy.c_str());
  for (gchar** entry = entries; entry != nullptr && *entry != nullptr; ++entry)
    uris.emplace_back(*entry);
  g_strfreev(entries);
  return uris;
}

std::string local_path(const std::string& uri) {
  gchar* host = nullptr;
  std::unique_ptr<gchar, GFreeDeleter> path(
      g_filename_from_uri(uri.c_str(), &host, nullptr));
  std::unique_ptr<gchar, GFreeDeleter> owned_host(host);
  if (!path) return "";
  if (host != nullptr && g_ascii_strcasecmp(host, "localhost") != 0) return "";
  return path.get();
}

void DropGuard::arm(const std::vector<std::string>& uris) {
  armed_.clear();
  // Kept as the URL Standard serialises them, as the engine does: so
  // "file://localhost/a", "file:///a" and raw non-ASCII all match the
  // address the engine navigates to.
  for (const std::string& uri : uris) {
    url::ParseResult parsed = url::parse(uri);
    if (parsed && parsed->scheme() == "file") armed_.push_back(parsed->href());
  }
}

bool DropGuard::refuse(std::string_view uri, bool kind_other,
                       bool user_gesture) {
  if (armed_.empty() || !kind_other || user_gesture) return false;
  url::ParseResult parsed = url::parse(uri);
  if (!parsed ||
      std::find(armed_.begin(), armed_.end(), parsed->href()) == armed_.end()) {
    return false;
  }
  armed_.clear();
  return true;
}

}  // namespace nuve::shell::gtk
