/*
 * Checks how `spell_languages` turns an ordered list of locale names and a list of installed
 * dictionaries into the languages to spell with. Each row of one table goes through that function
 * and the whole vector is compared, so order and duplicates count as much as membership. The rows
 * share no state, and `why` tells which one failed.
 */
#include "shell/port/spelling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuve::shell {
namespace {

using Names = std::vector<std::string>;

struct LanguageCase {
  Names locale_names;  // as GLib lists them
  Names installed;
  // With nothing matched the result is `en_US` and not an empty list, whether or not `installed`
  // has it.
  Names expected;
  const char* why;
};

// A bare language follows the order of `installed`: `de` takes de_AT because it is listed before
// de_DE. The order of the result follows the locale names, so de_AT precedes fr_FR although fr_FR
// is installed first.
TEST(SpellLanguages, FollowTheLocaleWhereADictionaryIsInstalled) {
  const LanguageCase cases[] = {
      {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"},
       {"en_US"},
       {"en_US"},
       "LANG=en_US.UTF-8"},
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"},
       {"de_DE", "en_US"},
       {"de_DE"},
       "German with its dictionary"},
      {{"de_DE.UTF-8", "de_DE", "de", "C"},
       {"en_US"},
       {"en_US"},
       "no German dictionary: the fallback, not nothing"},
      {{"C"}, {"de_DE"}, {"en_US"}, "C locale: the fallback even if absent"},
      {{}, {}, {"en_US"}, "nothing at all"},
      {{"de", "fr", "C"},
       {"en_US", "fr_FR", "de_AT", "de_DE"},
       {"de_AT", "fr_FR"},
       "LANGUAGE=de:fr: a bare language takes its first dictionary"},
      {{"en_GB.UTF-8", "en_GB", "en", "C"},
       {"en_US", "en_GB"},
       {"en_GB"},
       "a region's own dictionary, not a second of its language"},
      {{"en_GB", "en", "C"},
       {"en_US"},
       {"en_US"},
       "no British dictionary: the bare language finds the American one"},
      {{"pt_BR", "pt", "de_CH@euro", "de_CH", "de", "C"},
       {"pt_PT", "de_CH"},
       {"pt_PT", "de_CH"},
       "modifiers dropped; two languages kept in order"},
      {{"sr_RS@latin", "sr_RS", "sr", "C"},
       {"sr_RS"},
       {"sr_RS"},
       "a modifier does not block the region"},
      {{"POSIX", "en.UTF-8"}, {"en_US"}, {"en_US"}, "POSIX names no language"},
      {{"de_DE", "de_DE.UTF-8", "de"},
       {"de_DE"},
       {"de_DE"},
       "never twice"},
      {{"xx_YY.UTF-8", "../../etc", "en_US"},
       {"en_US"},
       {"en_US"},
       "names without a dictionary are passed over"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(spell_languages(c.locale_names, c.installed), c.expected);
  }
}

}  // namespace
}  // namespace nuve::shell
