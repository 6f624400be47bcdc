#ifndef NUVE_GEN_CONTEXT_CHECK_POLICY_H_
#define NUVE_GEN_CONTEXT_CHECK_POLICY_H_

// The access folder (config/access), checked and resolved into the one
// grant's commands and origins.

#include <filesystem>
#include <string>
#include <string_view>

#include "config_model.h"

namespace nuve::gen_context {

// Reads permissions.json, shell-defaults.json and grant.json in
// `access_dir`; `domain` fills in "${domain}" in the origin patterns.
// Sets `grant_name` to the grant's name, which nuve.json may refer to.
Policy read_policy(const std::filesystem::path& access_dir,
                   std::string_view domain, std::string* grant_name);

}  // namespace nuve::gen_context

#endif  // NUVE_GEN_CONTEXT_CHECK_POLICY_H_
