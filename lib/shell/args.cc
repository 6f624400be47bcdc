#include "shell/args.h"

namespace nuve::shell {
namespace {

// "a string", "an object", "null": the JSON type of `value` as a phrase.
std::string_view json_type_phrase(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "an integer";
    case nlohmann::json::value_t::number_float:
      return "a number";
    default:
      return "an unknown value";
  }
}

}  // namespace

Error missing_argument(std::string_view command, std::string_view key,
                       std::string_view expected) {
  return Error{"command " + std::string(command) + ": missing argument \"" +
               std::string(key) + "\" (" + std::string(expected) + ")"};
}

Error wrong_argument(std::string_view command, std::string_view key,
                     std::string_view expected, const nlohmann::json& found) {
  const std::string prefix = "command " + std::string(command) +
                             ": argument \"" + std::string(key) + "\"";
  const std::string_view found_type = json_type_phrase(found);
  // An array with an item that is no string: say what the item is.
  if (found.is_array() &&
      expected == args_internal::Reader<std::vector<std::string>>::kExpected) {
    for (const nlohmann::json& item : found) {
      if (item.is_string()) continue;
      return Error{prefix + " must be " + std::string(expected) +
                   ", not an array holding " +
                   std::string(json_type_phrase(item))};
    }
  }
  // The right type, but too large for it (an integer past 64 bits).
  if (found_type == expected) return Error{prefix + " is out of range"};
  return Error{prefix + " must be " + std::string(expected) + ", not " +
               std::string(found_type)};
}

}  // namespace nuve::shell
