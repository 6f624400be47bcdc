#ifndef NUVE_GEN_CONTEXT_CHECK_WINDOW_H_
#define NUVE_GEN_CONTEXT_CHECK_WINDOW_H_

// One entry of nuve.json's "windows", checked.

#include <string_view>

#include "config_model.h"
#include "diagnostics.h"
#include "settings.h"

namespace nuve::gen_context {

// `domain` fills in "${domain}" in the window's address.
Window read_window(const json& object, const Where& where,
                   std::string_view domain);

}  // namespace nuve::gen_context

#endif  // NUVE_GEN_CONTEXT_CHECK_WINDOW_H_
