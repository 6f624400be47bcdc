/*
 * Both answers rest on parsing the address first, and an address that fails to parse gets the
 * cautious one: foreign, or no name.
 */
#include "shell/port/foreign_page.h"

#include <algorithm>

#include "url/url.h"

namespace nuve::shell {

bool page_of_site(std::string_view url,
                  const std::vector<std::string>& site_origins) {
  auto parsed = nuve::url::parse(url);
  if (!parsed) return false;
  const std::string origin = parsed->origin();
  // Whole strings are compared, so an entry must be spelled exactly as origin() writes it.
  return std::find(site_origins.begin(), site_origins.end(), origin) !=
         site_origins.end();
}

std::string page_host(std::string_view url) {
  auto parsed = nuve::url::parse(url);
  if (!parsed || parsed->hostname().empty()) return "This page";
  return std::string(parsed->hostname());
}

}  // namespace nuve::shell
