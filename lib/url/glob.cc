#include "url/glob.h"

#include <glib.h>

#include <string>

// GLib's GPatternSpec rather than fnmatch(3): its syntax is exactly `*` and
// `?`, with no bracket expressions or escapes to surprise a label pattern,
// and `?` is one UTF-8 character regardless of LC_CTYPE (the toolkit sets
// the locale from the environment, which would change fnmatch's answer).

namespace nuve::url {

namespace {

bool is_valid(std::string_view s) {
  return s.find('\0') == std::string_view::npos &&
         g_utf8_validate_len(s.data(), s.size(), nullptr);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // GLib walks both strings up to their terminating NUL and steps over
  // multi-byte sequences, so it must only ever see valid UTF-8.
  if (!is_valid(pattern) || !is_valid(text)) return false;
  const std::string pattern_z(pattern);
  const std::string text_z(text);
  GPatternSpec* spec = g_pattern_spec_new(pattern_z.c_str());
  const bool matched =
      g_pattern_spec_match(spec, text_z.size(), text_z.c_str(), nullptr);
  g_pattern_spec_free(spec);
  return matched;
}

}  // namespace nuve::url
