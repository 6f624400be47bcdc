# cmake -DPAGE_API=<js> -DRELAY=<js> -DBADGE=<js> -DPASTE=<js> -DOUTPUT=<cc> -P embed_scripts.cmake
# Writes a C++ file defining page_api_script(), relay_script(),
# badge_script() and paste_script() with the scripts' bytes as raw string literals.
set(_delimiter "nuve_js")

function(_embed name path out_var)
  file(READ "${path}" _text)
  string(FIND "${_text}" ")${_delimiter}\"" _clash)
  if(NOT _clash EQUAL -1)
    message(FATAL_ERROR "${path} contains the literal's end marker")
  endif()
  set(${out_var}
      "std::string_view ${name}() {\n  static constexpr char kText[] = R\"${_delimiter}(${_text})${_delimiter}\";\n  return {kText, sizeof kText - 1};\n}\n"
      PARENT_SCOPE)
endfunction()

_embed(page_api_script "${PAGE_API}" _page_api)
_embed(relay_script "${RELAY}" _relay)
_embed(badge_script "${BADGE}" _badge)
_embed(paste_script "${PASTE}" _paste)

set(_content "// Generated from lib/shell/js by embed_scripts.cmake; do not edit.
#include \"shell/port/page_scripts.h\"

namespace nuve::shell {

${_page_api}
${_relay}
${_badge}
${_paste}
}  // namespace nuve::shell
")
file(WRITE "${OUTPUT}" "${_content}")
