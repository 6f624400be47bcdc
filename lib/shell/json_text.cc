/*
 * Cuts values out of JSON text as views into it, and repairs surrogate escapes that a strict
 * reader would refuse. member_text() and array_elements() drive a Scanner, which finds where each
 * value ends by tracking quotes and bracket depth, without checking what lies between. The views
 * they return point into the caller's text, which must outlive them. without_lone_surrogates()
 * makes its own pass and returns a string just when it changed something.
 */
#include "shell/json_text.h"

#include <string>

#include <nlohmann/json.hpp>

namespace nuve::shell {

std::string to_json_text(const nlohmann::json& value) {
  // No indent gives the compact form; the false leaves non-ASCII characters unescaped.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// A cursor over JSON text that skips whole values without building them.
// Iterative, so nesting depth costs no stack.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skip_space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
            text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool take(char c) {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool at_end() {
    skip_space();
    return pos_ == text_.size();
  }
  // A string literal, quotes included.
  std::optional<std::string_view> string() {
    skip_space();
    const size_t start = pos_;
    if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
    for (++pos_; pos_ < text_.size(); ++pos_) {
      if (text_[pos_] == '\\') {
        // Steps over the escaped character, so that \" does not end the literal.
        ++pos_;
      } else if (text_[pos_] == '"') {
        ++pos_;
        return text_.substr(start, pos_ - start);
      }
    }
    return std::nullopt;
  }
  // Any value: strings, and everything else up to the bracket or comma
  // that ends it at its own depth.
  std::optional<std::string_view> value() {
    skip_space();
    const size_t start = pos_;
    size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        if (!string()) return std::nullopt;
        // string() has already moved past the closing quote, so both this break and the continue
        // skip the ++pos_ below.
        if (depth == 0) break;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        // This bracket closes the container around the value; it is left for the caller to take.
        if (depth == 0) break;
        if (--depth == 0) {
          ++pos_;
          break;
        }
      } else if (c == ',' && depth == 0) {
        break;
      }
      ++pos_;
    }
    // An unclosed bracket or an empty value fails: in [1,] the second value would start at the
    // closing bracket.
    if (depth != 0 || pos_ == start) return std::nullopt;
    std::string_view found = text_.substr(start, pos_ - start);
    // In {"a": 1 } the scan stops at the brace having passed "1 ", which is trimmed to "1".
    while (!found.empty() && (found.back() == ' ' || found.back() == '\t' ||
                              found.back() == '\n' || found.back() == '\r')) {
      found.remove_suffix(1);
    }
    return found;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Whether the string literal `literal` (quotes included) spells `key`.
bool spells(std::string_view literal, std::string_view key) {
  const std::string_view inner = literal.substr(1, literal.size() - 2);
  // Without a backslash the raw text is the key itself, which spares a parse for ordinary names.
  if (inner.find('\\') == std::string_view::npos) return inner == key;
  // Escapes: let the JSON library read the literal.
  const nlohmann::json decoded = nlohmann::json::parse(literal, nullptr, false);
  // The parse does not throw; a literal it cannot read becomes a discarded value, which is no
  // string and so matches nothing.
  return decoded.is_string() && decoded.get_ref<const std::string&>() == key;
}

}  // namespace

std::optional<std::string_view> member_text(std::string_view json,
                                            std::string_view key) {
  Scanner scan(json);
  if (!scan.take('{')) return std::nullopt;
  std::optional<std::string_view> found;
  // Tested before the loop, which expects a name first.
  if (scan.take('}')) return std::nullopt;
  do {
    auto name = scan.string();
    if (!name || !scan.take(':')) return std::nullopt;
    auto value = scan.value();
    if (!value) return std::nullopt;
    // The scan goes on after a match: {"a":1,"a":2} gives 2, and a malformed later member still
    // gives nullopt.
    if (spells(*name, key)) found = value;
  } while (scan.take(','));
  if (!scan.take('}')) return std::nullopt;
  return found;
}

std::optional<std::vector<std::string_view>> array_elements(
    std::string_view json) {
  Scanner scan(json);
  if (!scan.take('[')) return std::nullopt;
  std::vector<std::string_view> elements;
  if (scan.take(']')) return scan.at_end() ? std::optional(elements) : std::nullopt;
  do {
    auto value = scan.value();
    if (!value) return std::nullopt;
    elements.push_back(*value);
  } while (scan.take(','));
  if (!scan.take(']') || !scan.at_end()) return std::nullopt;
  return elements;
}

namespace {

// The UTF-16 unit of a \uXXXX escape starting at `at` (the backslash).
std::optional<unsigned> escaped_unit(std::string_view json, size_t at) {
  // The length is tested first, so callers may pass a position at or past the end.
  if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u') {
    return std::nullopt;
  }
  unsigned unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const char c = json[i];
    // Each hex digit adds four bits: d83d builds 0xD, 0xD8, 0xD83, 0xD83D.
    unit <<= 4;
    if (c >= '0' && c <= '9') {
      unit |= c - '0';
    } else if (c >= 'a' && c <= 'f') {
      unit |= c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      unit |= c - 'A' + 10;
    } else {
      return std::nullopt;
    }
  }
  return unit;
}

bool is_high(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> without_lone_surrogates(std::string_view json) {
  std::optional<std::string> out;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const std::optional<unsigned> unit = escaped_unit(json, i);
    if (!unit) {
      ++i;  // a two-character escape
      continue;
    }
    if (is_high(*unit)) {
      // A high surrogate counts as paired when a low one follows it directly, six characters on.
      const std::optional<unsigned> next = escaped_unit(json, i + 6);
      if (next && is_low(*next)) {
        // With the loop's own ++i this passes all twelve characters of the pair.
        i += 11;  // a proper pair
        continue;
      }
    } else if (!is_low(*unit)) {
      i += 5;
      continue;
    }
    if (!out) out.emplace(json);
    out->replace(i, 6, "\\ufffd");
    i += 5;
  }
  return out;
}

}  // namespace nuve::shell
