#include "check_config.h"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "check_policy.h"
#include "check_window.h"
#include "diagnostics.h"
#include "inputs.h"
#include "settings.h"
#include "shell/context.h"

namespace nuve::gen_context {
namespace {

namespace fs = std::filesystem;

// product: the application's name, version and desktop identifier.
void read_product(const json& root, const Where& root_where, Config* config) {
  const Where where = root_where.at("product");
  const json* product = member(root, "product");
  if (product == nullptr) fail(where, "missing");
  check_keys(*product, where, {"name", "version", "identifier"});
  config->product_name = get_line(*product, "name", where);
  config->version = get_string(*product, "version", where);
  if (!nuve::shell::parse_semver(config->version)) {
    fail(where.at("version"), "not a semantic version");
  }
  config->identifier = get_string(*product, "identifier", where);
  // Reverse-domain: two or more dot-separated parts.
  if (config->identifier.find('.') == std::string::npos ||
      !std::all_of(config->identifier.begin(), config->identifier.end(),
                   [](char c) {
                     return is_lower_alnum(c) || c == '.' || c == '-' ||
                            (c >= 'A' && c <= 'Z');
                   })) {
    fail(where.at("identifier"), "must be a reverse-domain name");
  }
}

// package: what the installed program and its desktop entry are called.
void read_package(const json& root, const Where& root_where, Config* config) {
  const Where where = root_where.at("package");
  const json* package = member(root, "package");
  if (package == nullptr) fail(where, "missing");
  if (member(*package, "authors") != nullptr) {
    unsupported(where.at("authors"),
                "nothing in the installed package names its authors",
                "leave it out");
  }
  check_keys(*package, where, {"name", "description"});
  // The installed program's file name and the desktop entry's command.
  config->package_name = get_string(*package, "name", where);
  if (config->package_name.empty() ||
      !is_lower_alnum(config->package_name.front()) ||
      !std::all_of(
          config->package_name.begin(), config->package_name.end(), [](char c) {
            return is_lower_alnum(c) || c == '-' || c == '_' || c == '.';
          })) {
    fail(where.at("name"),
         "must be a program name: lower-case letters, digits, '-', '_' and "
         "'.', starting with a letter or digit");
  }
  // The desktop entry's comment.
  config->package_description = get_line(*package, "description", where);
}

// The package's icon files are installed into the desktop's icon theme
// (cmake/install.cmake), not embedded: square PNG images, one per size.
void check_installed_icons(const json& icons, const Where& icons_where,
                           const fs::path& dir) {
  std::set<int> sides;
  for (const std::string& icon : get_strings(icons, "installed", icons_where)) {
    const Where at = icons_where.at("installed");
    std::error_code error;
    if (!fs::is_regular_file(dir / icon, error)) {
      fail(at, (dir / icon).string() + " is missing");
    }
    const ImageInfo image = image_info(dir / icon);
    if (image.format != "png") {
      unsupported(at, icon + " is not a PNG image",
                  "only PNG icons go into the desktop's icon theme");
    }
    if (image.width != image.height || image.width < 16) {
      fail(at, icon + " must be square and at least 16 pixels wide, is " +
                   std::to_string(image.width) + " x " +
                   std::to_string(image.height));
    }
    if (!sides.insert(image.width).second) {
      fail(at, "two icons of " + std::to_string(image.width) + " x " +
                   std::to_string(image.width));
    }
  }
}

// inputs: the frontend folder and the icons, named relative to `dir`.
void read_inputs(const json& root, const Where& root_where, const fs::path& dir,
                 Config* config) {
  const Where where = root_where.at("inputs");
  const json* inputs = member(root, "inputs");
  if (inputs == nullptr) fail(where, "missing");
  check_keys(*inputs, where, {"frontend", "icons"});
  config->assets = read_frontend(dir / get_string(*inputs, "frontend", where));
  const Where icons_where = where.at("icons");
  const json* icons = member(*inputs, "icons");
  if (icons == nullptr) fail(icons_where, "missing");
  check_keys(*icons, icons_where, {"installed", "window"});
  check_installed_icons(*icons, icons_where, dir);
  config->icon_rgba =
      read_icon(dir / get_string(*icons, "window", icons_where));
}

// windows: at least one, each label once.
std::vector<Window> read_windows(const json& root, const Where& root_where,
                                 std::string_view domain) {
  const json* windows = member(root, "windows");
  if (windows == nullptr || !windows->is_array()) {
    fail(root_where.at("windows"), "must be an array");
  }
  if (windows->empty()) {
    fail(root_where.at("windows"),
         "must hold a window: a program without one "
         "shows nothing and never ends");
  }
  std::vector<Window> out;
  std::set<std::string> labels;
  for (size_t i = 0; i < windows->size(); ++i) {
    const Where at = root_where.at("windows").index(i);
    if (!(*windows)[i].is_object()) fail(at, "must be an object");
    out.push_back(read_window((*windows)[i], at, domain));
    if (!labels.insert(out.back().label).second) {
      fail(at.at("label"), "label used twice");
    }
  }
  return out;
}

// security: the page API switch and the grants; the rest only at the values
// the shell has anyway.
Security read_security(const json& root, const Where& root_where,
                       const std::string& grant_name) {
  Security security;
  const Where where = root_where.at("security");
  const json* object = member(root, "security");
  if (object == nullptr) fail(where, "missing");
  check_keys(*object, where,
             {"contentPolicy", "contentPolicyInDevelopment",
              "lockObjectPrototype", "localFiles", "responseHeaders",
              "separateCallFrame", "pageApiGlobal", "appliedGrants"});
  expect_null(*object, "contentPolicy", where,
              "the shell adds no Content-Security-Policy to the pages it "
              "serves");
  expect_null(*object, "contentPolicyInDevelopment", where,
              "there is no development build with a policy of its own");
  expect_null(*object, "responseHeaders", where,
              "the shell adds no headers to the pages it serves");
  expect_off(*object, "separateCallFrame", where,
             "page calls go straight to the shell");
  expect_off(*object, "lockObjectPrototype", where,
             "the shell runs no script that freezes Object.prototype");
  if (const json* files = member(*object, "localFiles")) {
    const Where at = where.at("localFiles");
    check_keys(*files, at, {"enabled", "paths"});
    expect_off(*files, "enabled", at,
               "pages get no access to local files through the shell");
    if (!get_strings(*files, "paths", at).empty()) {
      unsupported(at.at("paths"), "pages get no access to local files",
                  "must be empty");
    }
  }
  const json* global = member(*object, "pageApiGlobal");
  if (global == nullptr || !global->is_boolean()) {
    fail(where.at("pageApiGlobal"), "must be true or false");
  }
  security.global_page_api = global->get<bool>();
  // Grants named here must be ones the access folder defines; none named
  // means all of them apply.
  if (member(*object, "appliedGrants") != nullptr) {
    for (const std::string& name :
         get_strings(*object, "appliedGrants", where)) {
      if (name != grant_name) {
        fail(where.at("appliedGrants"), "no grant named \"" + name + "\"");
      }
    }
  }
  return security;
}

}  // namespace

Config read_config(const fs::path& dir, std::string_view domain) {
  Config config;
  std::string grant_name;
  config.policy = read_policy(dir / "access", domain, &grant_name);

  const fs::path file = dir / "nuve.json";
  const json root = read_json(file);
  const Where where{file.filename().string(), ""};
  check_keys(root, where,
             {"product", "package", "inputs", "windows", "security", "tray"});
  // In this order, which decides which of several faults is reported.
  read_product(root, where, &config);
  read_package(root, where, &config);
  read_inputs(root, where, dir, &config);
  config.windows = read_windows(root, where, domain);
  config.security = read_security(root, where, grant_name);
  expect_null(root, "tray", where, "the program shows no tray icon");
  return config;
}

}  // namespace nuve::gen_context
