#ifndef NUVE_SHELL_GTK_SCHEME_H_
#define NUVE_SHELL_GTK_SCHEME_H_

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/context.h"

namespace nuve::shell::gtk {

// The scheme and host of the application's own origin.
inline constexpr char kLocalScheme[] = "nuve";
inline constexpr char kLocalHost[] = "localhost";

using AssetResolver =
    std::function<std::optional<Asset>(std::string_view path)>;

// Serves nuve://localhost/<path> from `resolve` in every webview of
// `context`, and registers the scheme as local (foreign pages can neither
// load nor frame it) and secure.
void register_local_scheme(WebKitWebContext* context, AssetResolver resolve);

// The path to look up for a request of `uri`, or nullopt when the request
// is not for the local origin (other host, a port, user info) or its path
// does not decode. Exposed for tests.
std::optional<std::string> local_asset_path(const char* uri);

// True when `url` names the javascript: scheme, read as the URL Standard
// reads a scheme (leading controls and spaces skipped, tabs and newlines
// ignored, case folded). WebKit runs such an address given to load_uri in
// whatever page the webview shows, foreign ones included, without asking
// the navigation policy, so the backend refuses to load them.
bool is_script_url(std::string_view url);

}  // namespace nuve::shell::gtk

#endif  // NUVE_SHELL_GTK_SCHEME_H_
