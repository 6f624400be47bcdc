/*
 * Checks and converts single settings of a JSON object, so that a bad value is reported under its
 * full position in the configuration. The getters look a key up through member() and test its type
 * before converting it, since a mismatched conversion would throw instead of naming the setting.
 * Absence is an error for strings and string lists, but an accepted answer for pairs and for the
 * settings that must stay unset.
 */
#include "settings.h"

#include <algorithm>
#include <cmath>

namespace nuve::gen_context {

// Looks at names only: a known key that is absent or has the wrong type is left to the getters.
void check_keys(const json& object, const Where& where,
                std::initializer_list<std::string_view> known) {
  if (!object.is_object()) fail(where, "must be an object");
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      fail(where.at(key), "unknown setting");
    }
  }
}

// The pointer refers into `object`, so it must not outlive it. A key present with the value null
// gives a non-null pointer, which callers have to tell apart from absence.
const json* member(const json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string get_string(const json& object, std::string_view key,
                       const Where& where) {
  const json* value = member(object, key);
  if (value == nullptr) fail(where.at(key), "missing");
  if (!value->is_string()) fail(where.at(key), "must be a string");
  return value->get<std::string>();
}

// An empty array is accepted and gives an empty vector. A wrong element is reported by its own
// index, counted from 0.
std::vector<std::string> get_strings(const json& object, std::string_view key,
                                     const Where& where) {
  const json* value = member(object, key);
  if (value == nullptr) fail(where.at(key), "missing");
  if (!value->is_array()) fail(where.at(key), "must be an array of strings");
  std::vector<std::string> out;
  for (size_t i = 0; i < value->size(); ++i) {
    if (!(*value)[i].is_string()) fail(where.at(key).index(i), "not a string");
    out.push_back((*value)[i].get<std::string>());
  }
  return out;
}

std::string get_line(const json& object, std::string_view key,
                     const Where& where) {
  std::string text = get_string(object, key, where);
  if (text.empty()) fail(where.at(key), "must not be empty");
  // Bytes are compared as unsigned, so UTF-8 text passes: "é" is 0xC3 0xA9, which as signed chars
  // would be negative and count as below 0x20.
  if (std::any_of(text.begin(), text.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    fail(where.at(key), "must be one line without control characters");
  }
  return text;
}

// Only an absent key gives nullopt; an explicit null is refused as not being an array. With
// allow_zero_or_negative false, [800, 0.5] fails at index 1; with it true, [-20, 0] is returned as
// is.
std::optional<std::pair<double, double>> get_pair(const json& object,
                                                  std::string_view key,
                                                  const Where& where,
                                                  bool allow_zero_or_negative) {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array() || value->size() != 2) {
    fail(where.at(key), "must be an array of two numbers");
  }
  double numbers[2];
  for (size_t i = 0; i < 2; ++i) {
    const json& item = (*value)[i];
    if (!item.is_number()) fail(where.at(key).index(i), "must be a number");
    numbers[i] = item.get<double>();
    if (!std::isfinite(numbers[i]) ||
        (!allow_zero_or_negative && numbers[i] < 1.0)) {
      fail(where.at(key).index(i), "must be a finite number of at least 1");
    }
  }
  return std::pair{numbers[0], numbers[1]};
}

// Any value other than null is refused, even false, 0 or an empty string.
void expect_null(const json& object, std::string_view key, const Where& where,
                 std::string_view why) {
  const json* value = member(object, key);
  if (value != nullptr && !value->is_null()) {
    unsupported(where.at(key), why, "must be null");
  }
}

// Unlike expect_null, an explicit null is refused here, as not being a boolean. The type is tested
// first, so the string "false" gets the type message rather than `why`.
void expect_off(const json& object, std::string_view key, const Where& where,
                std::string_view why) {
  const json* value = member(object, key);
  if (value == nullptr) return;
  if (!value->is_boolean()) fail(where.at(key), "must be true or false");
  if (value->get<bool>()) unsupported(where.at(key), why, "must be false");
}

}  // namespace nuve::gen_context
