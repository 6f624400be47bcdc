#ifndef NUVE_GEN_CONTEXT_CHECK_CONFIG_H_
#define NUVE_GEN_CONTEXT_CHECK_CONFIG_H_

// The whole configuration, checked: nuve.json, the access folder, the
// frontend folder and the icons it names.

#include <filesystem>
#include <string_view>

#include "config_model.h"

namespace nuve::gen_context {

// `dir` holds nuve.json and access/; `domain` fills in "${domain}".
Config read_config(const std::filesystem::path& dir, std::string_view domain);

}  // namespace nuve::gen_context

#endif  // NUVE_GEN_CONTEXT_CHECK_CONFIG_H_
