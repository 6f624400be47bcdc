// libFuzzer target for nuve::url::parse. Build with fuzz/build.sh.
//
// The first byte picks a base URL (or none); the rest is the input. Beyond
// "no crash, no out-of-bounds read" (the sanitizers), it checks properties
// every parsed URL has:
//   - the serialization is ASCII;
//   - the getters put back together give the serialization;
//   - parsing the serialization again gives the same URL;
//   - the URL works as a base for a relative reference.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

using nuve::url::ParseResult;
using nuve::url::Url;

[[noreturn]] void fail(const char* what, std::string_view input,
                       const Url& url) {
  std::fprintf(stderr, "%s\ninput: %.*s\nhref:  %s\n", what,
               static_cast<int>(input.size()), input.data(),
               url.href().c_str());
  std::abort();
}

std::string rebuild(const Url& url) {
  std::string out(url.protocol());
  if (url.has_host()) {
    out += "//";
    if (!url.username().empty() || !url.password().empty()) {
      out += url.username();
      if (!url.password().empty()) out.append(":").append(url.password());
      out += '@';
    }
    out += url.host();
  } else if (!url.has_opaque_path() && url.pathname().substr(0, 2) == "//") {
    out += "/.";
  }
  out += url.pathname();
  if (url.has_query())
    out.append("?").append(url.search().substr(url.search().empty() ? 0 : 1));
  if (url.has_fragment())
    out.append("#").append(url.hash().substr(url.hash().empty() ? 0 : 1));
  return out;
}

void check(const Url& url, std::string_view input) {
  for (char c : url.href())
    if (static_cast<unsigned char>(c) >= 0x80)
      fail("non-ASCII href", input, url);
  if (rebuild(url) != url.href())
    fail("getters disagree with href", input, url);
  const ParseResult again = nuve::url::parse(url.href());
  if (!again.ok()) fail("href does not parse again", input, url);
  if (again.value() != url) fail("href parses to another URL", input, url);
  if (!url.port().empty() && url.hostname().empty())
    fail("port without host", input, url);
  const bool tuple = url.origin() != "null";
  if (nuve::url::same_origin(url, url) != tuple)
    fail("same_origin disagrees with origin", input, url);
}

const char* const kBases[] = {
    "http://user:pw@example.test:8080/a/b/c?q#f",
    "file:///C:/dir/file",
    "file://host/share/x",
    "sc://h/a/b",
    "sc:/a//b",
    "sc:opaque?q",
    "https://[::1]/",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1),
                               size - 1);
  constexpr size_t kBaseCount = sizeof kBases / sizeof kBases[0];

  const Url* base = nullptr;
  std::optional<ParseResult> parsed_base;
  if (selector % (kBaseCount + 1) != kBaseCount) {
    parsed_base.emplace(nuve::url::parse(kBases[selector % (kBaseCount + 1)]));
    base = &parsed_base->value();
  }
  const ParseResult result = nuve::url::parse(input, base);
  if (!result.ok()) {
    if (nuve::url::message(result.error()).empty()) std::abort();
    return 0;
  }
  check(result.value(), input);

  // The parsed URL as a base.
  for (const char* relative :
       {"../x/./y?z#w", "//other/p", "?q", "#f", "c:/d"}) {
    const ParseResult r = nuve::url::parse(relative, &result.value());
    if (r.ok()) check(r.value(), relative);
  }
  return 0;
}
