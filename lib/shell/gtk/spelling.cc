/*
 * Turns the hunspell files found on disk into the language list WebKit checks spelling in, and
 * puts that work off until the user's first input. on_first_use calls enable_spell_checking, which
 * scans the folders and lets spell_languages match the names found against the locale's. The
 * context's own enabled flag is the only state, so all connected widgets share one activation.
 */
#include "shell/gtk/spelling.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "shell/gtk/gobject_ptr.h"
#include "shell/port/spelling.h"

namespace nuve::shell::gtk {

std::vector<std::string> dictionaries_in(
    const std::vector<std::string>& folders) {
  std::vector<std::string> names;
  for (const std::string& folder : folders) {
    // A folder that can't be opened is skipped, so the fixed list may name absent ones.
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (dir == nullptr) continue;
    while (const char* entry = g_dir_read_name(dir)) {
      const std::string_view file(entry);
      constexpr std::string_view kDic = ".dic";
      // With `<=`, a file called just ".dic" is dropped too, as its name would be empty;
      // "en_US.dic" has 9 characters and keeps the first 5.
      if (file.size() <= kDic.size() ||
          file.substr(file.size() - kDic.size()) != kDic)
        continue;
      const std::string name(file.substr(0, file.size() - kDic.size()));
      // A .dic without its .aff is no dictionary hunspell can load.
      std::unique_ptr<char, GFreeDeleter> aff(g_build_filename(
          folder.c_str(), (name + ".aff").c_str(), nullptr));
      if (g_file_test(aff.get(), G_FILE_TEST_IS_REGULAR))
        names.push_back(name);
    }
    g_dir_close(dir);
  }
  // std::unique drops only adjacent duplicates, so sorting comes first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> dictionary_folders() {
  std::unique_ptr<char, GFreeDeleter> user(g_build_filename(
      g_get_user_config_dir(), "enchant", "hunspell", nullptr));
  return {user.get(), "/usr/share/hunspell", "/usr/share/myspell",
          "/usr/share/myspell/dicts"};
}

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> locale_names;
  for (const char* const* name = g_get_language_names(); *name; ++name)
    locale_names.emplace_back(*name);
  const std::vector<std::string> languages =
      spell_languages(locale_names, dictionaries_in(dictionary_folders()));
  // Borrows the strings of `languages`, which must stay unchanged until the call below; the null
  // ends the array.
  std::vector<const char*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

namespace {

gboolean on_first_use(GtkWidget*, GdkEvent* event, void* data) noexcept {
  auto* context = static_cast<WebKitWebContext*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button.button != 3)
    return FALSE;
  // The handlers stay connected, so later events stop at this check.
  if (!webkit_web_context_get_spell_checking_enabled(context))
    enable_spell_checking(context);
  // FALSE lets the event travel on to the widget.
  return FALSE;
}

}  // namespace

void enable_spell_checking_on_first_use(GtkWidget* widget,
                                        WebKitWebContext* context) {
  // The context outlives every window and webview (the backend owns all).
  g_signal_connect(widget, "key-press-event", G_CALLBACK(&on_first_use),
                   context);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(&on_first_use),
                   context);
}

}  // namespace nuve::shell::gtk
