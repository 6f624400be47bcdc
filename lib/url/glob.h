#ifndef NUVE_URL_GLOB_H_
#define NUVE_URL_GLOB_H_

#include <string_view>

namespace nuve::url {

// True when `text` matches the glob `pattern`, in which `*` stands for any
// run of characters (possibly empty) and `?` for exactly one character;
// everything else, `[` and `\` included, is literal. Characters are UTF-8
// code points, whatever the process locale. Invalid UTF-8 and embedded NULs
// never match.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace nuve::url

#endif  // NUVE_URL_GLOB_H_
