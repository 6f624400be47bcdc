#ifndef NUVE_TESTS_SHELL_SITE_ORIGIN_H_
#define NUVE_TESTS_SHELL_SITE_ORIGIN_H_

#include <gtest/gtest.h>

#include <string>

#include "shell/context.h"
#include "url/pattern.h"

namespace nuve::shell {

// An origin rule of the access policy for the URL pattern `pattern`, as
// the generated context makes it; a test failure when it does not compile.
inline OriginRule site(std::string pattern) {
  auto compiled = url::UrlPattern::compile(pattern);
  EXPECT_TRUE(compiled.ok()) << pattern;
  return {OriginRule::Kind::kPattern, compiled.value(), pattern};
}

}  // namespace nuve::shell

#endif  // NUVE_TESTS_SHELL_SITE_ORIGIN_H_
