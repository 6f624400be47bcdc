// gen_context: turns the build-time configuration into C++ source that
// defines nuve::make_context() (generated_context.h).
//
//   gen_context --config-dir DIR --domain DOMAIN [--domain-setting NAME]
//               --out FILE.cc
//
// Reads DIR/nuve.json and DIR/access/{permissions,grant,shell-defaults}.json,
// the frontend directory and the window icon named there, substitutes
// DOMAIN for "${domain}" in the window address and the grant's origins, and
// writes one self-contained source file. Any unknown key, wrong type,
// missing file or value the program cannot honour stops the build with a
// message naming the setting and saying why: a typo or a wish in the
// configuration must not turn into a silently different program. The
// settings are listed in config/README.md.
//
// Where to find what:
//   config_model.h  the checked configuration: Config, Window, Policy, ...
//   check_config    nuve.json, checked into a Config
//   check_window    each of its windows
//   check_policy    the access folder
//   domain          DOMAIN checked, and filled in for "${domain}"
//   inputs          reading files: JSON, the frontend folder, the icons
//   settings        typed access to JSON settings
//   diagnostics     the messages that stop the build
//   render          the generated source
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "check_config.h"
#include "diagnostics.h"
#include "domain.h"
#include "render.h"

namespace {

namespace fs = std::filesystem;
using nuve::gen_context::fail;

// Writes `text` to `path` through a temporary file, so an interrupted build
// never leaves half a source file behind.
void write_file(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size()))) {
      fail(temporary.string(), "cannot write");
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) fail(path.string(), error.message());
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: gen_context --config-dir DIR --domain DOMAIN "
                       "[--domain-setting NAME] --out FILE.cc\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> config_dir, domain, out;
  // What a refused domain is called in the message: the build setting it
  // came from, when the build names one.
  std::string domain_setting = "--domain";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) usage();
    if (arg == "--config-dir") {
      config_dir = argv[++i];
    } else if (arg == "--domain") {
      domain = argv[++i];
    } else if (arg == "--domain-setting") {
      domain_setting = argv[++i];
    } else if (arg == "--out") {
      out = argv[++i];
    } else {
      usage();
    }
  }
  if (!config_dir || !domain || !out) usage();
  nuve::gen_context::check_domain(*domain, domain_setting);
  const nuve::gen_context::Config config =
      nuve::gen_context::read_config(*config_dir, *domain);
  write_file(*out, nuve::gen_context::render(config, *domain));
  return 0;
}
