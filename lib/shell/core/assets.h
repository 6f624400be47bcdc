#ifndef NUVE_SHELL_CORE_ASSETS_H_
#define NUVE_SHELL_CORE_ASSETS_H_

#include "private.h"  // first: only the shell library may include core/

#include <optional>
#include <string_view>

#include "shell/context.h"

namespace nuve::shell {

// The asset served for `path` at the local origin. `path` is the request's
// URL path ("/", "/about", "/index.html"); a query or fragment after it is
// ignored. The empty path and "/" give "/index.html"; any other path P is
// looked up as P, P + ".html", P + "/index.html", and last "/index.html",
// so a page-less address shows the start page. Trailing slashes of P are
// dropped first ("/docs/" is "/docs"). nullopt only when the table has no
// "/index.html" either.
std::optional<Asset> lookup_asset(const AssetTable& table,
                                  std::string_view path);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_CORE_ASSETS_H_
