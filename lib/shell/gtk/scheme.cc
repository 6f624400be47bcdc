/*
 * Serves the application's own origin inside the engine: a request's address is checked and
 * decoded to a path, the resolver looks that path up, and the result goes back as a complete
 * in-memory response, with a 404 where there is none. The resolver is handed to the engine at
 * registration and borrowed by each request. A separate check recognises script addresses from
 * their text alone.
 */
#include "shell/gtk/scheme.h"

#include <memory>
#include <string>
#include <utility>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/ui_queue.h"

namespace nuve::shell::gtk {

namespace {

using UriPtr = BoxedPtr<GUri, &g_uri_ref, &g_uri_unref>;

// The engine calls this when it drops the scheme's registration; until then on_local_request may
// use the resolver.
void delete_resolver(void* data) noexcept {
  delete static_cast<AssetResolver*>(data);
}

// The stream keeps its own reference to the bytes, so the body outlives this call while the engine
// reads it.
void finish(WebKitURISchemeRequest* request, int status, const char* reason,
            BytesPtr body, std::string_view mime_type) {
  auto stream = GObjectPtr<GInputStream>::take(
      g_memory_input_stream_new_from_bytes(body.get()));
  auto response =
      GObjectPtr<WebKitURISchemeResponse>::take(webkit_uri_scheme_response_new(
          stream.get(), g_bytes_get_size(body.get())));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  // Copied into a string because a string_view need not end in the NUL that the C call expects.
  const std::string type(mime_type.empty() ? "application/octet-stream"
                                           : mime_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_local_request(WebKitURISchemeRequest* request, void* data) noexcept {
  const auto& resolve = *static_cast<AssetResolver*>(data);
  run_guarded("local scheme handler", [&] {
    // Stays empty both for an address outside the local origin and for a path the resolver does
    // not know; the page sees the same 404.
    std::optional<Asset> asset;
    if (auto path =
            local_asset_path(webkit_uri_scheme_request_get_uri(request)))
      asset = resolve(*path);
    if (!asset) {
      // Static, because g_bytes_new_static keeps the pointer without copying. The array has 10
      // bytes with its NUL, of which 9 are sent.
      static constexpr char kNotFound[] = "Not Found";
      finish(
          request, 404, "Not Found",
          BytesPtr::take(g_bytes_new_static(kNotFound, sizeof kNotFound - 1)),
          "text/plain");
      return;
    }
    // Copied: the resolver promises nothing about how long its bytes live.
    finish(request, 200, "OK",
           BytesPtr::take(
               g_bytes_new(asset->content.data(), asset->content.size())),
           asset->mime_type);
  });
}

}  // namespace

std::optional<std::string> local_asset_path(const char* uri) {
  if (!uri) return std::nullopt;
  // Escapes stay encoded while parsing, so the path is decoded exactly once below: "/a%2520b"
  // gives "/a%20b", not "/a b". A query is not part of the path: "/a%20b.js?v=2" gives "/a b.js".
  auto parsed = UriPtr::take(g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr));
  if (!parsed) return std::nullopt;
  const char* host = g_uri_get_host(parsed.get());
  if (g_strcmp0(g_uri_get_scheme(parsed.get()), kLocalScheme) != 0 ||
      g_strcmp0(host, kLocalHost) != 0 || g_uri_get_port(parsed.get()) != -1 ||
      g_uri_get_userinfo(parsed.get()) != nullptr)
    return std::nullopt;
  // NUL and undecodable escapes make the request fail instead of matching
  // an asset by accident.
  std::unique_ptr<char, GFreeDeleter> path(
      g_uri_unescape_string(g_uri_get_path(parsed.get()), nullptr));
  if (!path) return std::nullopt;
  return std::string(path.get());
}

bool is_script_url(std::string_view url) {
  constexpr std::string_view kScheme = "javascript";
  size_t i = 0;
  while (i < url.size() && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
  // Counts the scheme's letters found so far. " Java\tScript:x" reaches 10 at the colon and is
  // true; "java:" has only 4 there, and "javascripts:" fails at its extra letter.
  size_t matched = 0;
  for (; i < url.size(); ++i) {
    char c = url[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return matched == kScheme.size();
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The length is tested first, which keeps the index inside kScheme.
    if (matched == kScheme.size() || c != kScheme[matched]) return false;
    ++matched;
  }
  return false;
}

void register_local_scheme(WebKitWebContext* context, AssetResolver resolve) {
  // The engine owns the heap copy of the resolver from here on and frees it through
  // delete_resolver.
  webkit_web_context_register_uri_scheme(
      context, kLocalScheme, &on_local_request,
      new AssetResolver(std::move(resolve)), &delete_resolver);
  WebKitSecurityManager* security =
      webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_local(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
}

}  // namespace nuve::shell::gtk
