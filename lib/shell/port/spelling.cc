/*
 * Turns the user's locale names into dictionary names in one pass, keeping their order. Each name
 * loses its codeset and modifier, then is matched whole when it has a region, or by language alone
 * when it has none.
 */
#include "shell/port/spelling.h"

#include <algorithm>

namespace nuve::shell {

namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" name no language.
std::string bare_locale(std::string_view name) {
  // With neither character present, find_first_of gives npos and substr keeps the whole name.
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return "";
  return std::string(name);
}

std::string_view language_of(std::string_view locale) {
  return locale.substr(0, locale.find_first_of("_-"));
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::vector<std::string> spell_languages(
    const std::vector<std::string>& locale_names,
    const std::vector<std::string>& installed) {
  std::vector<std::string> chosen;
  const auto language_taken = [&](std::string_view language) {
    return std::any_of(chosen.begin(), chosen.end(),
                       [&](const std::string& taken) {
                         return language_of(taken) == language;
                       });
  };
  for (const std::string& name : locale_names) {
    const std::string locale = bare_locale(name);
    if (locale.empty() || contains(chosen, locale)) continue;
    // Given "de_AT", "de" and only "de_DE" installed, "de_AT" adds nothing and "de" takes "de_DE";
    // were "de_AT" installed, "de" would be skipped.
    if (language_of(locale) != locale) {  // with a region
      if (contains(installed, locale)) chosen.push_back(locale);
      continue;
    }
    if (language_taken(locale)) continue;
    for (const std::string& dictionary : installed) {
      if (language_of(dictionary) == locale) {
        chosen.push_back(dictionary);
        break;
      }
    }
  }
  if (chosen.empty()) chosen.emplace_back(kFallbackSpellLanguage);
  return chosen;
}

}  // namespace nuve::shell
