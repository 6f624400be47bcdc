/*
 * Every refusal funnels into the string form of fail, which alone prints and exits; the other
 * functions only word the reason or turn the position into text.
 */
#include "diagnostics.h"

#include <cstdio>
#include <cstdlib>

namespace nuve::gen_context {

void fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "gen_context: %s: %s\n", where.c_str(), what.c_str());
  std::exit(1);
}

void fail(const Where& where, const std::string& what) {
  fail(where.text(), what);
}

void unsupported(const Where& where, std::string_view why,
                 std::string_view can) {
  fail(where,
       "not supported: " + std::string(why) + " (" + std::string(can) + ")");
}

}  // namespace nuve::gen_context
