#ifndef NUVE_GEN_CONTEXT_RENDER_H_
#define NUVE_GEN_CONTEXT_RENDER_H_

// Writing the source: the checked configuration as the C++ file that
// defines nuve::make_context() (generated_context.h).

#include <string>
#include <string_view>

#include "config_model.h"

namespace nuve::gen_context {

std::string render(const Config& config, std::string_view domain);

}  // namespace nuve::gen_context

#endif  // NUVE_GEN_CONTEXT_RENDER_H_
