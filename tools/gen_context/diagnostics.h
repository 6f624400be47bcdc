#ifndef NUVE_GEN_CONTEXT_DIAGNOSTICS_H_
#define NUVE_GEN_CONTEXT_DIAGNOSTICS_H_

// How the generator stops: one line on stderr naming what is wrong and
// where, and exit status 1, which stops the build.

#include <cstddef>
#include <string>
#include <string_view>

namespace nuve::gen_context {

[[noreturn]] void fail(const std::string& where, const std::string& what);

// A position in the configuration for messages: "nuve.json: windows[0]".
struct Where {
  std::string file;
  std::string path;
  Where at(std::string_view key) const {
    return {file,
            path.empty() ? std::string(key) : path + "." + std::string(key)};
  }
  Where index(size_t i) const {
    return {file, path + "[" + std::to_string(i) + "]"};
  }
  std::string text() const { return path.empty() ? file : file + ": " + path; }
};

[[noreturn]] void fail(const Where& where, const std::string& what);

// Refuses a value the program cannot honour, saying why and what it can.
[[noreturn]] void unsupported(const Where& where, std::string_view why,
                              std::string_view can);

}  // namespace nuve::gen_context

#endif  // NUVE_GEN_CONTEXT_DIAGNOSTICS_H_
