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
  disarm();
  // Kept as the URL Standard serialises them, as the engine does: so
  // "file://localhost/a", "file:///a" and raw non-ASCII all match the
  // address the engine navigates to.
  for (const std::string& uri : uris) {
    url::ParseResult parsed = url::parse(uri);
    if (!parsed) continue;
    (parsed->scheme() == "file" ? armed_ : links_).push_back(parsed->href());
  }
}

namespace {

// Whether `uri` is among `armed`, reached as the engine loads a drop.
bool is_drop_load(const std::vector<std::string>& armed, std::string_view uri,
                  bool kind_other, bool user_gesture) {
  if (armed.empty() || !kind_other || user_gesture) return false;
  url::ParseResult parsed = url::parse(uri);
  return parsed &&
         std::find(armed.begin(), armed.end(), parsed->href()) != armed.end();
}

}  // namespace

bool DropGuard::refuse(std::string_view uri, bool kind_other,
                       bool user_gesture) {
  if (!is_drop_load(armed_, uri, kind_other, user_gesture)) return false;
  disarm();
  return true;
}

bool DropGuard::dropped_link(std::string_view uri, bool kind_other,
                             bool user_gesture) {
  if (!is_drop_load(links_, uri, kind_other, user_gesture)) return false;
  disarm();
  return true;
}

}  // namespace nuve::shell::gtk
