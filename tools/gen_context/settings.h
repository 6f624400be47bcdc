#ifndef NUVE_GEN_CONTEXT_SETTINGS_H_
#define NUVE_GEN_CONTEXT_SETTINGS_H_

// Typed access to the settings of a JSON object. Each stops the generator,
// naming the setting, when it is missing or of the wrong type, so the
// checks built on them only deal with values.

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics.h"

namespace nuve::gen_context {

using json = nlohmann::json;

// Refuses every key of `object` not in `known`.
void check_keys(const json& object, const Where& where,
                std::initializer_list<std::string_view> known);

// The value of `key`, or null when absent.
const json* member(const json& object, std::string_view key);

std::string get_string(const json& object, std::string_view key,
                       const Where& where);

std::vector<std::string> get_strings(const json& object, std::string_view key,
                                     const Where& where);

// Text that ends up on one line of a desktop entry or a title bar.
std::string get_line(const json& object, std::string_view key,
                     const Where& where);

// Reads `key` as [first, second], both finite numbers; sizes must be at
// least 1, positions may be anything.
std::optional<std::pair<double, double>> get_pair(const json& object,
                                                  std::string_view key,
                                                  const Where& where,
                                                  bool allow_zero_or_negative);

// A setting this shell has no support for must be absent or null.
void expect_null(const json& object, std::string_view key, const Where& where,
                 std::string_view why);

// A switch this shell supports only in its off position: absent or false.
void expect_off(const json& object, std::string_view key, const Where& where,
                std::string_view why);

inline bool is_lower_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace nuve::gen_context

#endif  // NUVE_GEN_CONTEXT_SETTINGS_H_
