#ifndef NUVE_SHELL_GTK_SPELLING_H_
#define NUVE_SHELL_GTK_SPELLING_H_

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

// Spell checking in every webview of a web context, in the user's
// languages (port/spelling.h chooses them).

namespace nuve::shell::gtk {

// The hunspell dictionaries in `folders`, by name ("en_US" for en_US.dic
// beside its en_US.aff), sorted, each once.
std::vector<std::string> dictionaries_in(const std::vector<std::string>& folders);

// Where the engine's spell checker (Enchant's hunspell provider) finds
// dictionaries: the user's own, then the system's.
std::vector<std::string> dictionary_folders();

// Turns the engine's spell checking on for `context` in the languages of
// the user's locale that have a dictionary, else English (US).
void enable_spell_checking(WebKitWebContext* context);

// Turns it on for `context` at the first key press or right-click that
// reaches `widget` (a window sees key presses first, a webview its clicks;
// once for the context, whichever comes first). The
// dictionaries cost the UI process several MiB (about 7 for English): not
// at start, and never for someone who neither types nor asks for a menu.
// Before the engine sees the event, so the first word typed and the first
// menu are checked.
void enable_spell_checking_on_first_use(GtkWidget* widget,
                                        WebKitWebContext* context);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_SPELLING_H_
