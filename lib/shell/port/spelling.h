#ifndef NUVE_SHELL_PORT_SPELLING_H_
#define NUVE_SHELL_PORT_SPELLING_H_

#include <string>
#include <string_view>
#include <vector>

// Which dictionaries the engine checks spelling with.

namespace nuve::shell {

// Used when none of the user's languages has a dictionary, installed or not.
inline constexpr char kFallbackSpellLanguage[] = "en_US";

// The dictionaries for the user's languages, most preferred first.
// `locale_names`: the user's language names in order of preference, as GLib
// lists them from LANGUAGE, LC_ALL, LC_MESSAGES and LANG ("de_DE.UTF-8",
// "de_DE", "de", "C"; codesets and modifiers are ignored). `installed`: the
// dictionaries there are ("de_DE", "en_US", "pt_BR"). A name with a region
// takes its own dictionary only; a bare language ("de") takes the first
// installed one of that language, in the order given, unless one of its
// language was taken already. Without any match: {kFallbackSpellLanguage}.
// Pure.
std::vector<std::string> spell_languages(
    const std::vector<std::string>& locale_names,
    const std::vector<std::string>& installed);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_SPELLING_H_
