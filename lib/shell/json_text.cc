#include "shell/json_text.h"

#include <string>

#include <nlohmann/json.hpp>

namespace nuve::shell {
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
  // A string literal, quotes included.
  std::optional<std::string_view> string() {
    skip_space();
    const size_t start = pos_;
    if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
    for (++pos_; pos_ < text_.size(); ++pos_) {
      if (text_[pos_] == '\\') {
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
        if (depth == 0) break;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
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
    if (depth != 0 || pos_ == start) return std::nullopt;
    std::string_view found = text_.substr(start, pos_ - start);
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
  if (inner.find('\\') == std::string_view::npos) return inner == key;
  // Escapes: let the JSON library read the literal.
  const nlohmann::json decoded = nlohmann::json::parse(literal, nullptr, false);
  return decoded.is_string() && decoded.get_ref<const std::string&>() == key;
}

}  // namespace

std::optional<std::string_view> member_text(std::string_view json,
                                            std::string_view key) {
  Scanner scan(json);
  if (!scan.take('{')) return std::nullopt;
  std::optional<std::string_view> found;
  if (scan.take('}')) return std::nullopt;
  do {
    auto name = scan.string();
    if (!name || !scan.take(':')) return std::nullopt;
    auto value = scan.value();
    if (!value) return std::nullopt;
    if (spells(*name, key)) found = value;
  } while (scan.take(','));
  if (!scan.take('}')) return std::nullopt;
  return found;
}

}  // namespace nuve::shell
