#ifndef NUVE_SHELL_ARGS_H_
#define NUVE_SHELL_ARGS_H_

// Reading a page call's arguments without trusting their shape. Pages send
// any JSON value as arguments; these helpers are the only way command code
// reads them, so a wrong type is an answer to the page, never an exception.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/types.h"

namespace nuve::shell {

// The argument error for `key` of `command`, naming both, e.g.
//   command browser_open: missing argument "url" (a string)
//   command browser_open: argument "top" must be a number, not a string
Error missing_argument(std::string_view command, std::string_view key,
                       std::string_view expected);
Error wrong_argument(std::string_view command, std::string_view key,
                     std::string_view expected, const nlohmann::json& found);

namespace args_internal {

template <class T>
struct Reader;

template <>
struct Reader<std::string> {
  static constexpr std::string_view kExpected = "a string";
  static std::optional<std::string> read(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get_ref<const std::string&>();
  }
};

template <>
struct Reader<double> {
  static constexpr std::string_view kExpected = "a number";
  static std::optional<double> read(const nlohmann::json& value) {
    if (value.is_number_float()) return value.get<double>();
    if (value.is_number_unsigned()) {
      return static_cast<double>(value.get<uint64_t>());
    }
    if (value.is_number_integer()) {
      return static_cast<double>(value.get<int64_t>());
    }
    return std::nullopt;
  }
};

template <>
struct Reader<int64_t> {
  static constexpr std::string_view kExpected = "an integer";
  static std::optional<int64_t> read(const nlohmann::json& value) {
    // An unsigned JSON number above INT64_MAX would wrap.
    if (value.is_number_unsigned()) {
      const uint64_t number = value.get<uint64_t>();
      if (number > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::nullopt;
  }
};

template <>
struct Reader<bool> {
  static constexpr std::string_view kExpected = "a boolean";
  static std::optional<bool> read(const nlohmann::json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
  }
};

template <>
struct Reader<std::vector<std::string>> {
  static constexpr std::string_view kExpected = "an array of strings";
  static std::optional<std::vector<std::string>> read(
      const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> items;
    items.reserve(value.size());
    for (const nlohmann::json& item : value) {
      if (!item.is_string()) return std::nullopt;
      items.push_back(item.get_ref<const std::string&>());
    }
    return items;
  }
};

}  // namespace args_internal

// The member `key` of `value`, or null when `value` is no object or lacks it.
inline const nlohmann::json* member_of(const nlohmann::json& value,
                                       std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Argument `key` of a call to `command` whose arguments are `args`.
template <class T>
Result<T> read_arg(std::string_view command, const nlohmann::json& args,
                   std::string_view key) {
  using Reader = args_internal::Reader<T>;
  const nlohmann::json* value = member_of(args, key);
  if (value == nullptr) {
    return missing_argument(command, key, Reader::kExpected);
  }
  std::optional<T> read = Reader::read(*value);
  if (!read) return wrong_argument(command, key, Reader::kExpected, *value);
  return std::move(*read);
}

// The same for an argument that may be left out or sent as null.
template <class T>
Result<std::optional<T>> read_optional_arg(std::string_view command,
                                           const nlohmann::json& args,
                                           std::string_view key) {
  const nlohmann::json* value = member_of(args, key);
  if (value == nullptr || value->is_null()) return std::optional<T>();
  Result<T> read = read_arg<T>(command, args, key);
  if (!read) return read.error();
  return std::optional<T>(std::move(read).value());
}

template <class T>
Result<T> arg(const Call& call, std::string_view key) {
  return read_arg<T>(call.name, call.args, key);
}

template <class T>
Result<std::optional<T>> optional_arg(const Call& call, std::string_view key) {
  return read_optional_arg<T>(call.name, call.args, key);
}

}  // namespace nuve::shell

#endif  // NUVE_SHELL_ARGS_H_
