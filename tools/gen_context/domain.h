#ifndef NUVE_GEN_CONTEXT_DOMAIN_H_
#define NUVE_GEN_CONTEXT_DOMAIN_H_

// The service domain the context is generated for, and "${domain}", which
// stands for it in the configuration's addresses and origin patterns.

#include <string>
#include <string_view>

#include "diagnostics.h"

namespace nuve::gen_context {

// Whether `host` is a plain lower-case DNS name that the URL parser takes
// as it is: no port, path, placeholder, address or anything to escape.
bool is_plain_host(std::string_view host);

// Stops the generator unless `domain` is a plain lower-case DNS name that
// the URL parser takes as it is; the message names it as `setting`, the
// build setting it came from.
void check_domain(const std::string& domain, const std::string& setting);

// `text` with `domain` for each "${domain}"; any other "${...}" is refused
// at `where`.
std::string substitute_domain(std::string text, std::string_view domain,
                              const Where& where);

}  // namespace nuve::gen_context

#endif  // NUVE_GEN_CONTEXT_DOMAIN_H_
