#ifndef NUVE_GEN_CONTEXT_CONFIG_MODEL_H_
#define NUVE_GEN_CONTEXT_CONFIG_MODEL_H_

// What the configuration says, checked: filled in by read_config
// (check_config.h), written out by render (render.h).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nuve::gen_context {

// The window icon is embedded as kIconSide x kIconSide RGBA.
constexpr uint32_t kIconSide = 256;

struct Window {
  std::string label;
  std::string title;
  std::string url;
  std::optional<std::pair<double, double>> size;
  std::optional<std::pair<double, double>> min_size;
  std::optional<std::pair<double, double>> max_size;
  std::optional<std::pair<double, double>> position;
  std::optional<std::string> theme;                 // C++ enumerator
  std::optional<std::string> user_agent;            // set only when configured
  // Hosts a user's click on the window's own site may lead to and stay
  // (identity providers); plain host names.
  std::vector<std::string> sign_in_hosts;
  std::vector<std::pair<std::string, bool>> flags;  // field, value
};

struct Security {
  bool global_page_api = false;
};

struct Asset {
  std::string key;
  std::string content;
  std::string mime_type;
};

struct Policy {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = false;
  std::vector<std::string> remote;  // URL pattern strings, domain filled in
  std::set<std::string> allowed;
  std::set<std::string> denied;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  std::vector<Window> windows;
  Security security;
  Policy policy;
  std::vector<Asset> assets;
  std::vector<uint8_t> icon_rgba;
};

}  // namespace nuve::gen_context

#endif  // NUVE_GEN_CONTEXT_CONFIG_MODEL_H_
