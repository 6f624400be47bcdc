#ifndef NUVE_SHELL_JSON_TEXT_H_
#define NUVE_SHELL_JSON_TEXT_H_

// Finding a value inside JSON text without re-writing it: what a page sends
// to other pages (an event's payload) is passed on as the page wrote it,
// members in their order, rather than as the JSON library would write it
// back (keys sorted).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace nuve::shell {

// `value` as compact JSON text. Text that is not UTF-8 (a file path, a
// page's bytes) has its bad bytes written as U+FFFD rather than throwing:
// JSON text must be UTF-8.
std::string to_json_text(const nlohmann::json& value);

// The text of member `key` of the object that `json` holds (white space
// around the value excluded), or nullopt when `json` is no object or has
// no such member. With a key given twice, the last one counts, as in
// JSON.parse. `json` must be valid JSON (the bridge checks it first);
// invalid text gives nullopt, never a read past its end.
std::optional<std::string_view> member_text(std::string_view json,
                                            std::string_view key);

// The text of each element of the array that `json` holds, in order, or
// nullopt when `json` is no array. The elements themselves are not read:
// an element that is not JSON is found by whoever parses it.
std::optional<std::vector<std::string_view>> array_elements(
    std::string_view json);

// `json` with every \u escape of an unpaired UTF-16 surrogate replaced by
// \ufffd, each the same length, so that a strict JSON reader takes text a
// page's JSON.stringify wrote from a string holding a lone surrogate. The
// text itself stays as sent where it is passed on (member_text).
// Nothing is copied when there is nothing to replace.
std::optional<std::string> without_lone_surrogates(std::string_view json);

}  // namespace nuve::shell

#endif  // NUVE_SHELL_JSON_TEXT_H_
