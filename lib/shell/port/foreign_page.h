#ifndef NUVE_SHELL_PORT_FOREIGN_PAGE_H_
#define NUVE_SHELL_PORT_FOREIGN_PAGE_H_

#include <string>
#include <string_view>
#include <vector>

// Telling the site's own pages from foreign ones, and naming a foreign
// page to the user in the shell's own notices.

namespace nuve::shell {

// Whether the page at `url` is one of the site's (`site_origins`,
// "https://host" each). Anything that does not parse is foreign.
bool page_of_site(std::string_view url,
                  const std::vector<std::string>& site_origins);

// The host the user is shown for the page at `url` (its serialised host,
// so an internationalised name shows in its ASCII form and cannot pass for
// another), or "This page" when it has none.
std::string page_host(std::string_view url);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_PORT_FOREIGN_PAGE_H_
