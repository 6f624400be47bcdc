/*
 * Turns a URL pattern string into one matcher per URL component and tests URLs against them.
 * Compiling first splits the string at its separators with a lenient tokenizer pass and a state
 * machine, then takes each component's text through a strict tokenizer pass, a parser that yields
 * parts, and an encoding callback that gives fixed text the form a parsed URL has. The parts
 * become both a normalised pattern string and the flat element list that matching scans. The
 * protocol has to be compiled before the pathname, whose rules depend on it. Errors travel up as
 * Failure values, and the first one ends the compilation.
 */
#include "url/pattern.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The algorithms below follow the URL Pattern Standard step by step and keep
// its names (tokenize, parse a constructor string, parse a pattern string,
// generate a pattern string, the canonicalize-* encoding callbacks), so each
// can be checked against the text. Matching does not build a regular
// expression: the accepted parts are fixed text and two wildcard kinds, which
// a set-of-positions scan decides in time linear in the input per element.

namespace nuve::url {

namespace {

// The message travels up unchanged until compile_component() puts the component's name in front of
// it.
struct Failure {
  std::string message;
};
// Holds the result or the Failure. Callers test for the Failure with std::get_if before they take
// the value, since std::get throws on the wrong alternative.
template <typename T> using Expected = std::variant<T, Failure>;

// ---------------------------------------------------------------------------
// Code points

// Decodes UTF-8 the way the Encoding Standard does: each maximal invalid
// subsequence becomes one U+FFFD, so the result is a string of scalar values.
std::u32string decode_utf8(std::string_view in) {
  std::u32string out;
  // Each code point written has used up at least one input byte, so the byte count is an upper
  // bound.
  out.reserve(in.size());
  char32_t cp = 0;
  int needed = 0, seen = 0;
  // The range the next continuation byte must lie in. Only the leads E0, ED, F0 and F4 narrow it,
  // and only for the byte right after them.
  unsigned lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i < in.size();) {
    const unsigned byte = static_cast<unsigned char>(in[i]);
    if (needed == 0) {
      ++i;
      if (byte <= 0x7F) {
        out.push_back(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        cp = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        // E0 followed by 80..9F would be an overlong form of a code point below U+0800.
        if (byte == 0xE0) lower = 0xA0;
        // ED followed by A0..BF would encode a surrogate, U+D800 to U+DFFF.
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        cp = byte & 0xF;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        // F0 followed by 80..8F would be an overlong form of a code point below U+10000.
        if (byte == 0xF0) lower = 0x90;
        // F4 8F BF BF is U+10FFFF, the last code point; a higher second byte would go past it.
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        cp = byte & 0x7;
      } else {
        out.push_back(0xFFFD);
      }
      continue;
    }
    // With E2 82 41, the byte 41 is out of range: the two bytes before it become one U+FFFD, and
    // the next round reads 41 afresh as "A".
    if (byte < lower || byte > upper) {
      // The byte starts the next sequence; do not consume it.
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out.push_back(0xFFFD);
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (byte & 0x3F);
    if (++seen == needed) {
      out.push_back(cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  // The input ended inside a sequence; its bytes so far count as one invalid subsequence.
  if (needed != 0) out.push_back(0xFFFD);
  return out;
}

// The reverse of decode_utf8() for one code point: 0x20AC becomes E2 82 AC. Surrogates and values
// above U+10FFFF are not checked for; decoded pattern text holds neither.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char32_t cp : in) append_utf8(out, cp);
  return out;
}

// ASCII digits only. Besides ports, this tells numbered groups from named ones, since a name
// cannot begin with a digit.
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Unicode's ID_Start and ID_Continue, as DerivedCoreProperties.txt defines
// them from general categories and PropList.txt (Other_ID_Start,
// Other_ID_Continue, minus Pattern_Syntax: of the letters only U+2E2F).
bool is_id_start(char32_t c) {
  // The categories come from GLib's own Unicode tables, so the newest letters that count as name
  // characters depend on the GLib in use.
  switch (g_unichar_type(c)) {
  case G_UNICODE_UPPERCASE_LETTER:
  case G_UNICODE_LOWERCASE_LETTER:
  case G_UNICODE_TITLECASE_LETTER:
  case G_UNICODE_MODIFIER_LETTER:
  case G_UNICODE_OTHER_LETTER:
  case G_UNICODE_LETTER_NUMBER:
    return c != 0x2E2F;
  default:
    return c == 0x1885 || c == 0x1886 || c == 0x2118 || c == 0x212E ||
           c == 0x309B || c == 0x309C;
  }
}

bool is_id_continue(char32_t c) {
  switch (g_unichar_type(c)) {
  case G_UNICODE_NON_SPACING_MARK:
  case G_UNICODE_SPACING_MARK:
  case G_UNICODE_DECIMAL_NUMBER:
  case G_UNICODE_CONNECT_PUNCTUATION:
    return true;
  default:
    return is_id_start(c) || c == 0x00B7 || c == 0x0387 ||
           (c >= 0x1369 && c <= 0x1371) || c == 0x19DA;
  }
}

// "is a valid name code point": ECMAScript's IdentifierStart and
// IdentifierPart.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  if (first) return is_id_start(c);
  // The zero-width non-joiner and joiner may continue a name but not begin one.
  return c == 0x200C || c == 0x200D || is_id_continue(c);
}

// ---------------------------------------------------------------------------
// Tokenizing

enum class TokenType {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  // Either "+" or "?"; the token's value tells which.
  kOtherModifier,
  // Kept apart from the other modifiers because the parser reads it as a wildcard or as a
  // modifier, depending on what stands before it.
  kAsterisk,
  // Closes the list of every successful run, with an empty value and the input's length as its
  // index. The parsers rely on it to stop.
  kEnd,
  // Made only under the lenient policy, where the strict one would fail.
  kInvalidChar,
};

// The index is where the token's syntax begins, but the value leaves out the leading ":" or
// backslash and the parentheses: ":id" at offset 5 has index 5 and value "id".
struct Token {
  TokenType type;
  std::size_t index;  // in code points
  std::u32string value;
};

// Strict is for compiling one component. Lenient is for finding the component boundaries in a
// whole constructor string, where a ":" or "(" that is no pattern syntax must not stop the scan.
enum class TokenizePolicy { kStrict, kLenient };

// Good for one run, which moves the tokens out. It only views the input, so the text must outlive
// the run; the tokens hold copies.
class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy)
      : input_(input), policy_(policy) {}

  // index_ stays at the start of the current token while next_index_ reads ahead. Each branch
  // either adds a token, which moves index_ forward, or sets failed_, so the loop ends.
  Expected<std::vector<Token>> run() {
    const std::size_t length = input_.size();
    while (index_ < length && !failed_) {
      seek_and_get_next_code_point(index_);
      if (code_point_ == '*') {
        add_token_with_default_position_and_length(TokenType::kAsterisk);
        continue;
      }
      if (code_point_ == '+' || code_point_ == '?') {
        add_token_with_default_position_and_length(TokenType::kOtherModifier);
        continue;
      }
      if (code_point_ == '\\') {
        // A backslash at the very end has nothing to escape, and reading on would go past the
        // input.
        if (index_ == length - 1) {
          process_tokenizing_error(next_index_, index_);
          continue;
        }
        const std::size_t escaped_index = next_index_;
        get_next_code_point();
        add_token_with_default_length(TokenType::kEscapedChar, next_index_,
                                      escaped_index);
        continue;
      }
      if (code_point_ == '{') {
        add_token_with_default_position_and_length(TokenType::kOpen);
        continue;
      }
      if (code_point_ == '}') {
        add_token_with_default_position_and_length(TokenType::kClose);
        continue;
      }
      if (code_point_ == ':') {
        std::size_t name_position = next_index_;
        const std::size_t name_start = name_position;
        // For ":id/" the loop takes "i" and "d" and stops at "/", which leaves name_position just
        // past the name.
        while (name_position < length) {
          seek_and_get_next_code_point(name_position);
          const bool first = name_position == name_start;
          if (!is_valid_name_code_point(code_point_, first)) break;
          name_position = next_index_;
        }
        if (name_position <= name_start) {
          process_tokenizing_error(name_start, index_);
          continue;
        }
        add_token_with_default_length(TokenType::kName, name_position,
                                      name_start);
        continue;
      }
      if (code_point_ == '(') {
        tokenize_regexp();
        continue;
      }
      add_token_with_default_position_and_length(TokenType::kChar);
    }
    if (failed_) return Failure{error_};
    add_token_with_default_length(TokenType::kEnd, index_, index_);
    return std::move(tokens_);
  }

 private:
  // Reads from after the "(" to the ")" that closes it. On an error the lenient policy turns just
  // the "(" into an invalid-char token, and tokenizing goes on with the character after it.
  void tokenize_regexp() {
    const std::size_t length = input_.size();
    int depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    while (regexp_position < length) {
      seek_and_get_next_code_point(regexp_position);
      if (code_point_ > 0x7F) {
        return process_tokenizing_error(regexp_start, index_);
      }
      // Refuses a group whose own text starts with "?", such as "(?:a)"; only groups nested inside
      // may.
      if (regexp_position == regexp_start && code_point_ == '?') {
        return process_tokenizing_error(regexp_start, index_);
      }
      if (code_point_ == '\\') {
        if (regexp_position == length - 1) {
          return process_tokenizing_error(regexp_start, index_);
        }
        // The escaped character is skipped here so that "\)" does not close the group and "\("
        // does not open one.
        get_next_code_point();
        if (code_point_ > 0x7F) {
          return process_tokenizing_error(regexp_start, index_);
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == ')') {
        --depth;
        if (depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        // Without this check the look-ahead below would read past the end of the input.
        if (regexp_position == length - 1) {
          return process_tokenizing_error(regexp_start, index_);
        }
        const std::size_t temporary_position = next_index_;
        get_next_code_point();
        // Nested groups must begin with "(?", as in "(a(?:b)c)"; a plain nested "(" would be a
        // capturing group of its own.
        if (code_point_ != '?') {
          return process_tokenizing_error(regexp_start, index_);
        }
        // Undoes the look-ahead, so the loop reads the "?" itself as the next character.
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    if (depth != 0) return process_tokenizing_error(regexp_start, index_);
    // regexp_position is past the closing ")", which the 1 takes off: for "(ab)" at offset 0 it is
    // 4 - 1 - 1 = 2.
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) {
      return process_tokenizing_error(regexp_start, index_);
    }
    add_token(TokenType::kRegexp, regexp_position, regexp_start, regexp_length);
  }

  // There is no bounds check here: next_index_ must be below the input's length, which the callers
  // make sure of before each read.
  void get_next_code_point() {
    code_point_ = input_[next_index_];
    ++next_index_;
  }
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }
  // The token is stamped with index_ before index_ moves on, so the order of these two statements
  // matters.
  void add_token(TokenType type, std::size_t next_position,
                 std::size_t value_position, std::size_t value_length) {
    tokens_.push_back(
        {type, index_,
         std::u32string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position,
              next_position - value_position);
  }
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }
  // Under the strict policy index_ stays where it is and failed_ ends the main loop. Under the
  // lenient one next_position must lie beyond index_, or the scan would not advance.
  void process_tokenizing_error(std::size_t next_position,
                                std::size_t value_position) {
    if (policy_ == TokenizePolicy::kStrict) {
      failed_ = true;
      // The offset counts code points from the start of the text being tokenized, which is one
      // component, not the whole constructor string.
      error_ = "invalid pattern syntax at offset " + std::to_string(index_);
      return;
    }
    add_token_with_default_length(TokenType::kInvalidChar, next_position,
                                  value_position);
  }

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  bool failed_ = false;
  std::string error_;
};

// ---------------------------------------------------------------------------
// Parts and options

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
// The parser reads all of these, but compile_component() refuses a part that carries anything but
// kNone.
enum class Modifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

// Fixed text has its text in value and an empty name. The other types have a name, a number such
// as "0" when the pattern gave none, and the two wildcards leave value empty. Fixed text, prefix
// and suffix are already in canonical form.
struct Part {
  PartType type;
  std::string value;  // fixed text, or the regexp of a kRegexp part
  Modifier modifier = Modifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// A segment wildcard stops at the delimiter. The prefix is the one character that attaches itself
// to a group right after it without braces.
struct Options {
  char delimiter = 0;  // 0: the empty string
  char prefix = 0;     // 0: the empty string
};

constexpr Options kDefaultOptions{};
// A named group in a hostname covers one label, since it stops at ".".
constexpr Options kHostnameOptions{'.', 0};
// In "/a/:id" the second "/" becomes the prefix of the group "id", and the group stops at the next
// "/".
constexpr Options kPathnameOptions{'/', '/'};

// An encoding callback: validates and canonicalises one piece of fixed text.
using EncodingCallback = Expected<std::string> (*)(std::string_view);

// The result is compared as text with what a pattern author wrote in parentheses, so a change to
// the escaping changes which groups count as segment wildcards.
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos)
      result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

// Gives "[^\.]+?" for hostnames, "[^\/]+?" for pathnames and "[^]+?" where there is no delimiter.
std::string generate_segment_wildcard_regexp(const Options& options) {
  std::string delimiter;
  if (options.delimiter != 0) delimiter.push_back(options.delimiter);
  return "[^" + escape_regexp_string(delimiter) + "]+?";
}

constexpr std::string_view kFullWildcardRegexpValue = ".*";

// ---------------------------------------------------------------------------
// Parsing a pattern string into parts

class PatternParser {
 public:
  // The tokens must end with a kEnd token, because try_consume_token() reads the current token
  // without a bounds check.
  PatternParser(std::vector<Token> tokens, const Options& options,
                EncodingCallback encoding_callback)
      : tokens_(std::move(tokens)), options_(options),
        encoding_callback_(encoding_callback),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)) {}

  // Collects plain characters in pending_fixed_value_ and writes them out as one part when a group
  // or the end comes. "/a/:id" gives the fixed text "/a" and then a segment wildcard "id" with
  // prefix "/". Each way out by break has set failure_ first.
  Expected<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      // A plain character is taken before it is known whether a group follows it. If one does, it
      // may be the group's prefix; if not, it is used as fixed text further down.
      const Token* char_token = try_consume_token(TokenType::kChar);
      const Token* name_token = try_consume_token(TokenType::kName);
      const Token* regexp_or_wildcard_token =
          try_consume_regexp_or_wildcard_token(name_token);
      if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
        std::u32string prefix;
        if (char_token != nullptr) prefix = char_token->value;
        // Only the component's own prefix character stays with the group. In "/x*" the "x" goes to
        // the fixed text instead.
        if (!prefix.empty() &&
            !(prefix.size() == 1 && options_.prefix != 0 &&
              prefix[0] == static_cast<char32_t>(options_.prefix))) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        // The text before the group must become a part first, or the parts would be out of order.
        if (!maybe_add_part_from_pending_fixed_value()) break;
        const Token* modifier_token = try_consume_modifier_token();
        if (!add_part(prefix, name_token, regexp_or_wildcard_token, U"",
                      modifier_token))
          break;
        continue;
      }
      const Token* fixed_token = char_token;
      if (fixed_token == nullptr)
        fixed_token = try_consume_token(TokenType::kEscapedChar);
      if (fixed_token != nullptr) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      const Token* open_token = try_consume_token(TokenType::kOpen);
      if (open_token != nullptr) {
        const std::u32string prefix = consume_text();
        name_token = try_consume_token(TokenType::kName);
        regexp_or_wildcard_token =
            try_consume_regexp_or_wildcard_token(name_token);
        const std::u32string suffix = consume_text();
        // Braces do not nest: "{a{b}}" fails here with an unexpected "{" at offset 2.
        if (!consume_required_token(TokenType::kClose)) break;
        const Token* modifier_token = try_consume_modifier_token();
        if (!add_part(prefix, name_token, regexp_or_wildcard_token, suffix,
                      modifier_token))
          break;
        continue;
      }
      // What is left is the end token or syntax out of place. For "a?b" the "?" follows no group,
      // so the next check reports it as unexpected at offset 1.
      if (!maybe_add_part_from_pending_fixed_value()) break;
      if (!consume_required_token(TokenType::kEnd)) break;
    }
    if (failure_) return std::move(*failure_);
    return std::move(part_list_);
  }

 private:
  // The pointer returned stays valid for the whole run, since tokens_ is not changed while
  // parsing.
  const Token* try_consume_token(TokenType type) {
    const Token& next = tokens_[index_];
    if (next.type != type) return nullptr;
    ++index_;
    return &next;
  }
  const Token* try_consume_modifier_token() {
    if (const Token* token = try_consume_token(TokenType::kOtherModifier))
      return token;
    return try_consume_token(TokenType::kAsterisk);
  }
  // An asterisk is a wildcard only when neither a name nor a regexp came before it. In ":id*" it
  // is left to be read as a modifier, and in "**" the first is a wildcard and the second its
  // modifier.
  const Token* try_consume_regexp_or_wildcard_token(const Token* name_token) {
    const Token* token = try_consume_token(TokenType::kRegexp);
    if (name_token == nullptr && token == nullptr)
      token = try_consume_token(TokenType::kAsterisk);
    return token;
  }
  bool consume_required_token(TokenType type) {
    if (try_consume_token(type) != nullptr) return true;
    const Token& token = tokens_[index_];
    failure_ = Failure{token.type == TokenType::kEnd
                           ? "unexpected end of pattern"
                           : "unexpected \"" + to_utf8(token.value) +
                                 "\" at offset " + std::to_string(token.index)};
    return false;
  }
  std::u32string consume_text() {
    std::u32string result;
    while (true) {
      const Token* token = try_consume_token(TokenType::kChar);
      if (token == nullptr) token = try_consume_token(TokenType::kEscapedChar);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }
  // An empty result means that failure_ has been set. Prefix and suffix are often empty; each of
  // the callbacks turns an empty string into an empty string.
  std::optional<std::string> encode(std::u32string_view text) {
    auto encoded = encoding_callback_(to_utf8(text));
    if (auto* failure = std::get_if<Failure>(&encoded)) {
      failure_ = std::move(*failure);
      return std::nullopt;
    }
    return std::get<std::string>(std::move(encoded));
  }
  // The whole run is encoded at once, because a callback needs its context: a host label with
  // non-ASCII letters can only be turned into Punycode as a whole.
  bool maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return true;
    auto encoded_value = encode(pending_fixed_value_);
    if (!encoded_value) return false;
    pending_fixed_value_.clear();
    part_list_.push_back(
        {PartType::kFixedText, std::move(*encoded_value), Modifier::kNone});
    return true;
  }
  // Fixed text parts have an empty name, which no group has, so they do not count as duplicates.
  // Numbers and given names cannot meet either, as a name does not start with a digit.
  bool is_duplicate_name(std::string_view name) const {
    return std::any_of(part_list_.begin(), part_list_.end(),
                       [&](const Part& part) { return part.name == name; });
  }
  bool add_part(const std::u32string& prefix, const Token* name_token,
                const Token* regexp_or_wildcard_token,
                const std::u32string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::kNone;
    if (modifier_token != nullptr) {
      if (modifier_token->value == U"?")
        modifier = Modifier::kOptional;
      else if (modifier_token->value == U"*")
        modifier = Modifier::kZeroOrMore;
      else if (modifier_token->value == U"+")
        modifier = Modifier::kOneOrMore;
    }
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
        modifier == Modifier::kNone) {
      // A "{foo}" grouping: plain text that joins the text around it.
      pending_fixed_value_ += prefix;
      return true;
    }
    if (!maybe_add_part_from_pending_fixed_value()) return false;
    // The suffix is empty at this point: with no name or regexp between them, consume_text() has
    // already put all the text in the braces into the prefix. Empty braces add no part, and their
    // modifier goes with them.
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
      // A "{foo}?" grouping.
      if (prefix.empty()) return true;
      auto encoded_value = encode(prefix);
      if (!encoded_value) return false;
      part_list_.push_back(
          {PartType::kFixedText, std::move(*encoded_value), modifier});
      return true;
    }
    std::string regexp_value;
    if (regexp_or_wildcard_token == nullptr) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard_token->type == TokenType::kAsterisk) {
      regexp_value = kFullWildcardRegexpValue;
    } else {
      regexp_value = to_utf8(regexp_or_wildcard_token->value);
    }
    PartType type = PartType::kRegexp;
    // Groups are classified by their text, so "(.*)" written out becomes a full wildcard like "*"
    // and passes compile_component(), which refuses other regexps.
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexpValue) {
      type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
      name = to_utf8(name_token->value);
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    if (is_duplicate_name(name)) {
      failure_ = Failure{"duplicate group name \"" + name + "\""};
      return false;
    }
    // Prefix and suffix are encoded apart from the text around them, so each must be acceptable to
    // the callback by itself.
    auto encoded_prefix = encode(prefix);
    if (!encoded_prefix) return false;
    auto encoded_suffix = encode(suffix);
    if (!encoded_suffix) return false;
    part_list_.push_back({type, std::move(regexp_value), modifier,
                          std::move(name), std::move(*encoded_prefix),
                          std::move(*encoded_suffix)});
    return true;
  }

  // Left unchanged during the run, because the Token pointers handed around point into it.
  std::vector<Token> tokens_;
  Options options_;
  EncodingCallback encoding_callback_;
  std::string segment_wildcard_regexp_;
  std::vector<Part> part_list_;
  // Fixed text as it stands in the pattern, not yet encoded.
  std::u32string pending_fixed_value_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
  // Set before a helper reports failure by returning false or an empty optional; run() looks at
  // nothing else to tell failure from success.
  std::optional<Failure> failure_;
};

// ---------------------------------------------------------------------------
// Part lists back to pattern strings

std::string escape_pattern_string(std::string_view input) {
  // Puts a backslash before each character the tokenizer treats as syntax, so that "a+b" becomes
  // "a\+b" and reads back as plain text.
  std::string result;
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos)
      result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

// The text is judged as if it followed a name, so digits count too: "1" after ":id" would be read
// as part of the name "id1".
bool starts_with_name_code_point(std::string_view text) {
  if (text.empty()) return false;
  const std::u32string decoded = decode_utf8(text);
  return is_valid_name_code_point(decoded[0], false);
}

// "generate a pattern string", for the part lists compile_component()
// accepts: no part has a modifier or a custom regexp.
std::string generate_pattern_string(const std::vector<Part>& part_list,
                                    const Options& options) {
  std::string result;
  const std::string prefix_code_point =
      options.prefix != 0 ? std::string(1, options.prefix) : std::string();
  for (std::size_t index = 0; index < part_list.size(); ++index) {
    const Part& part = part_list[index];
    const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
    const Part* next_part =
        index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
    if (part.type == PartType::kFixedText) {
      result += escape_pattern_string(part.value);
      continue;
    }
    // Reading name[0] needs a non-empty name, which the parser gives every part that is not fixed
    // text.
    const bool custom_name = !is_ascii_digit(part.name[0]);
    bool needs_grouping =
        !part.suffix.empty() ||
        (!part.prefix.empty() && part.prefix != prefix_code_point);
    // Guards the end of a name. For the group "id" followed by the text "b", writing ":idb" would
    // give another name, so the result is "{:id}b". A following unnamed group needs the same, as
    // its "(" or "*" would attach to the name.
    if (!needs_grouping && custom_name &&
        part.type == PartType::kSegmentWildcard && next_part != nullptr &&
        next_part->prefix.empty() && next_part->suffix.empty()) {
      if (next_part->type == PartType::kFixedText) {
        needs_grouping = starts_with_name_code_point(next_part->value);
      } else {
        needs_grouping = is_ascii_digit(next_part->name[0]);
      }
    }
    // Text that ends in the prefix character would lend it to the group when read back. "/{:id}"
    // has "/" as fixed text and an empty prefix, so the braces must stay.
    if (!needs_grouping && part.prefix.empty() && previous_part != nullptr &&
        previous_part->type == PartType::kFixedText &&
        !previous_part->value.empty() && !prefix_code_point.empty() &&
        previous_part->value.back() == options.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) result += '{';
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ':' + part.name;
    // An unnamed segment wildcard has no short form, so its regexp is written out, and add_part()
    // recognises that text when it is read back.
    if (part.type == PartType::kSegmentWildcard && !custom_name) {
      result += '(' + generate_segment_wildcard_regexp(options) + ')';
    } else if (part.type == PartType::kFullWildcard) {
      // A bare "*" is written only where it cannot be taken for a modifier: at the start, after
      // fixed text, inside braces or after a prefix. Right after another group, or with a name as
      // in ":id(.*)", the long form is needed.
      if (!custom_name && (previous_part == nullptr ||
                           previous_part->type == PartType::kFixedText ||
                           needs_grouping || !part.prefix.empty())) {
        result += '*';
      } else {
        result += '(' + std::string(kFullWildcardRegexpValue) + ')';
      }
    }
    // The backslash ends the name: name "id" with suffix "b" is written "{:id\b}", since "{:idb}"
    // would be a longer name.
    if (part.type == PartType::kSegmentWildcard && custom_name &&
        starts_with_name_code_point(part.suffix)) {
      result += '\\';
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += '}';
  }
  return result;
}

// ---------------------------------------------------------------------------
// Canonicalisation (the encoding callbacks)
//
// The standard runs the URL parser with a state override on a dummy URL. Our
// parser has no state overrides, so each callback wraps the value in a whole
// URL whose parse reaches the same state with the same input, and first
// percent-encodes the few characters that would end that state early in a
// full parse (each of them is one the state itself would have encoded).

std::string without_tabs_and_newlines(std::string_view value) {
  // The URL parser drops these characters wherever they stand, so callbacks that scan the value
  // themselves must do so first. Otherwise a port "80", tab, "80" would be read as 80 instead of
  // 8080.
  std::string out;
  for (char c : value)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// Encodes only the bytes listed: "a@b" with "@" in the list becomes "a%40b". "%" is in none of the
// lists used here, so escapes already in the value stay as they are.
std::string percent_encode_bytes(std::string_view value,
                                 std::string_view bytes_to_encode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    if (bytes_to_encode.find(c) == std::string_view::npos) {
      out.push_back(c);
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

// Lower-cases the scheme, "HTTPS" giving "https". Each fixed run of the pattern has to be a valid
// scheme alone, so a run that begins with a digit, as in "*1", is refused.
Expected<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  const ParseResult parsed = parse(std::string(value) + "://dummy.invalid/");
  if (!parsed) return Failure{"invalid scheme \"" + std::string(value) + "\""};
  return std::string(parsed->scheme());
}

// "set the username/password" percent-encodes with the userinfo set and keeps
// tabs and newlines (as %09, %0A, %0D); so does the authority state of a full
// parse once these are encoded ahead.
constexpr std::string_view kAuthorityDelimiters = "\t\n\r:@/?#\\";

Expected<std::string> canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  const ParseResult parsed =
      parse("https://" + percent_encode_bytes(value, kAuthorityDelimiters) +
            "@dummy.invalid/");
  if (!parsed)
    return Failure{"invalid username \"" + std::string(value) + "\""};
  return std::string(parsed->username());
}

Expected<std::string> canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  // The colon in front leaves the username empty, so the whole value lands in the password.
  const ParseResult parsed =
      parse("https://:" + percent_encode_bytes(value, kAuthorityDelimiters) +
            "@dummy.invalid/");
  if (!parsed)
    return Failure{"invalid password \"" + std::string(value) + "\""};
  return std::string(parsed->password());
}

Expected<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // The hostname state with an override stops at the first "/", "?", "#",
  // "\" or, outside brackets, ":" and host-parses what came before.
  const std::string input = without_tabs_and_newlines(value);
  std::string buffer;
  bool inside_brackets = false;
  // "[::1]:80" keeps the colons between the brackets and stops at the last one, which leaves
  // "[::1]".
  for (char c : input) {
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == ':' && !inside_brackets) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    buffer.push_back(c);
  }
  // "@" is a forbidden host code point; in a full parse it would instead
  // split off credentials, so refuse it here as host parsing does.
  if (buffer.empty() || buffer.find('@') != std::string::npos)
    return Failure{"invalid hostname \"" + std::string(value) + "\""};
  // The https scheme makes the parser apply domain rules, such as lower-casing. The value may be
  // just a piece of a host: "*.example.com" sends ".example.com" through here, with an empty first
  // label.
  const ParseResult parsed = parse("https://" + buffer + "/");
  if (!parsed)
    return Failure{"invalid hostname \"" + std::string(value) + "\""};
  return std::string(parsed->hostname());
}

// A pattern may hold only part of an address, so no address is parsed: the characters are checked
// and hex letters lower-cased. Zeros are not compressed, so the pattern must already use the short
// form a parsed URL shows, and the dotted form of the last 32 bits is refused.
Expected<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                     (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':')
      return Failure{"invalid IPv6 hostname \"" + std::string(value) + "\""};
    result.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c);
  }
  return result;
}

Expected<std::string> canonicalize_port(std::string_view value) {
  if (value.empty()) return std::string();
  // The port state with an override takes the leading digits and ignores
  // the rest; no digits at all is a failure. The dummy URL is https, so 443
  // becomes the default port.
  const std::string input = without_tabs_and_newlines(value);
  // "8080abc" keeps "8080" and "0080" comes out as "80", while "abc" has no digits and fails. A
  // number above 65535 is refused by the parse.
  std::size_t digits = 0;
  while (digits < input.size() && input[digits] >= '0' && input[digits] <= '9')
    ++digits;
  const ParseResult parsed =
      digits == 0
          ? ParseResult(ParseError::kInvalidPort)
          : parse("https://dummy.invalid:" + input.substr(0, digits) + "/");
  if (!parsed) return Failure{"invalid port \"" + std::string(value) + "\""};
  return std::string(parsed->port());
}

Expected<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // A value without a leading slash is a piece from the middle of a path. The "/" makes it parse
  // as a path, and the "-" keeps a value of ".." from being resolved as a dot segment.
  const bool leading_slash = value[0] == '/';
  std::string modified_value = leading_slash ? "" : "/-";
  modified_value += value;
  // With an override the path state also takes "?" and "#" (encoding them);
  // the final "?" keeps a full parse from trimming trailing spaces.
  const ParseResult parsed =
      parse("https://dummy.invalid" +
            percent_encode_bytes(modified_value, "?#") + "?");
  if (!parsed)
    return Failure{"invalid pathname \"" + std::string(value) + "\""};
  std::string result(parsed->pathname());
  // Takes the "/-" off again: "b/c" was parsed as "/-b/c" and comes back as "b/c".
  if (!leading_slash) result.erase(0, 2);
  return result;
}

// The opaque path state with an override: C0-control percent-encoding up to
// the first "?" or "#", a space right before those written as "%20".
Expected<std::string> canonicalize_opaque_pathname(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string input = without_tabs_and_newlines(value);
  const std::string path = input.substr(0, input.find_first_of("?#"));
  std::string result;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    // For "a b ?x" the path is "a b " with four of the six characters, so its last space is
    // written "%20" and the result is "a b%20". The inner space stays.
    const bool ends_before_query =
        byte == ' ' && i + 1 == path.size() && path.size() < input.size();
    // This range covers control characters, DEL and every byte of a non-ASCII character.
    if (byte < 0x20 || byte > 0x7E || ends_before_query) {
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 0xF];
    } else {
      result.push_back(static_cast<char>(byte));
    }
  }
  return result;
}

Expected<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  // With an override the query state also takes "#"; the final "#" keeps a
  // full parse from trimming trailing spaces.
  const ParseResult parsed =
      parse("https://dummy.invalid/?" + percent_encode_bytes(value, "#") + "#");
  if (!parsed) return Failure{"invalid search \"" + std::string(value) + "\""};
  std::string_view search = parsed->search();
  // The search is empty when the value held only tabs and newlines, which the parser drops; then
  // there is no "?" to remove.
  if (!search.empty()) search.remove_prefix(1);
  return std::string(search);
}

Expected<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  // The trailing "x" keeps a full parse from trimming trailing spaces.
  const ParseResult parsed =
      parse("https://dummy.invalid/#" + std::string(value) + "x");
  if (!parsed) return Failure{"invalid hash \"" + std::string(value) + "\""};
  std::string_view hash = parsed->hash();
  // The hash is at least "#x", so both removals stay within it. The value "a b" comes back as
  // "#a%20bx" and leaves "a%20b".
  hash.remove_prefix(1);
  hash.remove_suffix(1);
  return std::string(hash);
}

// ---------------------------------------------------------------------------
// Schemes

struct SpecialScheme {
  std::string_view scheme;
  int default_port;  // -1: none
};
// These schemes get an authority even without "//" after them, "/" as their empty path, and the
// hierarchical pathname rules.
constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21},    {"file", -1}, {"http", 80},
    {"https", 443}, {"ws", 80},   {"wss", 443},
};

// Compares the raw pattern text exactly, so "HTTPS" and "http*" find nothing.
// matches_special_scheme() is the test that takes wildcards into account.
const SpecialScheme* find_special_scheme(std::u32string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (scheme.size() == special.scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), special.scheme.begin()))
      return &special;
  }
  return nullptr;
}

// True when `port` is a run of ASCII digits whose value is `default_port`.
bool is_default_port(std::u32string_view port, int default_port) {
  if (port.empty() || default_port < 0) return false;
  long value = 0;
  for (char32_t c : port) {
    if (!is_ascii_digit(c)) return false;
    // The cap keeps a long run of digits from overflowing; a value that reaches it stays far above
    // any default port. Leading zeros do no harm: "0443" is 443.
    value = std::min(value * 10 + static_cast<long>(c - '0'), 1L << 20);
  }
  return value == default_port;
}

// The names are looked up by the enumerator's value, so they must keep the order of Component.
std::string_view component_name(Component component) {
  static constexpr std::string_view kNames[] = {
      "protocol", "username", "password", "hostname",
      "port",     "pathname", "search",   "hash"};
  return kNames[static_cast<std::size_t>(component)];
}

}  // namespace

// ---------------------------------------------------------------------------
// Compiling

class UrlPatternCompiler {
 public:
  using Matcher = UrlPattern::Matcher;
  using Element = UrlPattern::Element;
  using Init = std::array<std::optional<std::u32string>, kComponentCount>;

  // "compile a component", with the regular expression replaced by elements.
  static Expected<Matcher> compile_component(Component component,
                                             std::u32string_view input,
                                             EncodingCallback callback,
                                             const Options& options) {
    // Gives messages such as "port: invalid pattern syntax at offset 3", without which an offset
    // inside a component would be hard to place.
    auto prefix_error = [component](std::string message) {
      return Failure{std::string(component_name(component)) + ": " +
                     std::move(message)};
    };
    auto tokens = Tokenizer(input, TokenizePolicy::kStrict).run();
    if (auto* failure = std::get_if<Failure>(&tokens))
      return prefix_error(std::move(failure->message));
    auto parts = PatternParser(std::get<std::vector<Token>>(std::move(tokens)),
                               options, callback)
                     .run();
    if (auto* failure = std::get_if<Failure>(&parts))
      return prefix_error(std::move(failure->message));
    const auto& part_list = std::get<std::vector<Part>>(parts);
    // The check comes after parsing, when "(.*)" and the component's own segment regexp have
    // already become wildcards, so only other regexps are refused.
    for (const Part& part : part_list) {
      if (part.modifier != Modifier::kNone)
        return prefix_error("modifiers (?, *, +) are not supported");
      if (part.type == PartType::kRegexp)
        return prefix_error("regular expression groups are not supported");
    }
    Matcher matcher;
    // Made from the canonical parts, so it can differ from what was written. Matching does not
    // read it; UrlPattern::component() hands it out.
    matcher.pattern = generate_pattern_string(part_list, options);
    for (const Part& part : part_list) {
      if (part.type == PartType::kFixedText) {
        add_text(matcher.elements, part.value);
        continue;
      }
      // Joins the text before it: "/a/:id" has the fixed text "/a" and the prefix "/", which
      // become the single text element "/a/" ahead of the segment.
      add_text(matcher.elements, part.prefix);
      if (part.type == PartType::kFullWildcard) {
        matcher.elements.push_back({Element::Kind::kAny, "", 0});
      } else {
        // A delimiter of 0 means that nothing stops the segment, which then takes any text that is
        // not empty.
        matcher.elements.push_back(
            {Element::Kind::kSegment, "", options.delimiter});
      }
      add_text(matcher.elements, part.suffix);
    }
    return matcher;
  }

  // One special scheme that fits is enough, so the protocol patterns "*" and "http*" count as
  // special too.
  static bool matches_special_scheme(const Matcher& protocol) {
    return std::any_of(std::begin(kSpecialSchemes), std::end(kSpecialSchemes),
                       [&](const SpecialScheme& special) {
                         return protocol.matches(special.scheme);
                       });
  }

  // "create", for a constructor string with no base URL and default options.
  static UrlPatternResult create(std::string_view input) {
    auto parsed = ConstructorStringParser(decode_utf8(input)).run();
    if (auto* failure = std::get_if<Failure>(&parsed))
      return UrlPatternResult::failure(std::move(failure->message));
    Init init = std::get<Init>(std::move(parsed));
    auto& protocol = init[index(Component::kProtocol)];
    if (!protocol)
      return UrlPatternResult::failure(
          "a pattern without a base URL must give a scheme, as in "
          "\"https://example.com/*\"");
    // "process a URLPatternInit" for type "pattern" only strips separators.
    if (!protocol->empty() && protocol->back() == ':') protocol->pop_back();
    auto& search = init[index(Component::kSearch)];
    if (search && !search->empty() && search->front() == '?')
      search->erase(0, 1);
    auto& hash = init[index(Component::kHash)];
    if (hash && !hash->empty() && hash->front() == '#') hash->erase(0, 1);
    for (auto& value : init)
      if (!value) value = U"*";
    auto& port = init[index(Component::kPort)];
    if (const SpecialScheme* special = find_special_scheme(*protocol)) {
      if (is_default_port(*port, special->default_port)) port->clear();
    }

    UrlPattern pattern;
    // The steps run in the order listed, and the protocol's must come before the pathname's, which
    // reads the compiled protocol.
    struct Step {
      Component component;
      EncodingCallback callback;
      Options options;
    };
    const auto& hostname = *init[index(Component::kHostname)];
    Step steps[] = {
        {Component::kProtocol, &canonicalize_protocol, kDefaultOptions},
        {Component::kUsername, &canonicalize_username, kDefaultOptions},
        {Component::kPassword, &canonicalize_password, kDefaultOptions},
        {Component::kHostname,
         hostname_pattern_is_ipv6_address(hostname)
             ? &canonicalize_ipv6_hostname
             : &canonicalize_hostname,
         kHostnameOptions},
        {Component::kPort, &canonicalize_port, kDefaultOptions},
        {Component::kPathname, nullptr, kPathnameOptions},
        {Component::kSearch, &canonicalize_search, kDefaultOptions},
        {Component::kHash, &canonicalize_hash, kDefaultOptions},
    };
    for (Step& step : steps) {
      if (step.component == Component::kPathname) {
        // The pathname's rules depend on the compiled protocol.
        if (matches_special_scheme(
                pattern.components_[index(Component::kProtocol)])) {
          step.callback = &canonicalize_pathname;
        } else {
          // An opaque path has no segments, so "/" is neither prefix nor delimiter and a named
          // group runs across slashes.
          step.callback = &canonicalize_opaque_pathname;
          step.options = kDefaultOptions;
        }
      }
      auto compiled =
          compile_component(step.component, *init[index(step.component)],
                            step.callback, step.options);
      if (auto* failure = std::get_if<Failure>(&compiled))
        return UrlPatternResult::failure(std::move(failure->message));
      pattern.components_[index(step.component)] =
          std::get<Matcher>(std::move(compiled));
    }
    return pattern;
  }

 private:
  static std::size_t index(Component component) {
    return static_cast<std::size_t>(component);
  }

  // Joins text to a text element just before it, so that neighbouring pieces are matched in one
  // compare, and adds no element for empty text.
  static void add_text(std::vector<Element>& elements, std::string_view text) {
    if (text.empty()) return;
    if (!elements.empty() && elements.back().kind == Element::Kind::kText) {
      elements.back().text += text;
      return;
    }
    elements.push_back({Element::Kind::kText, std::string(text), 0});
  }

  // Looks at the raw text before it is tokenized, hence the three spellings of an opening bracket.
  // The colons of an address have to be written "\:" in a pattern, since the strict tokenizer
  // refuses a colon that starts no name.
  static bool hostname_pattern_is_ipv6_address(std::u32string_view input) {
    if (input.size() < 2) return false;
    if (input[0] == '[') return true;
    if (input[0] == '{' && input[1] == '[') return true;
    if (input[0] == '\\' && input[1] == '[') return true;
    return false;
  }

  // "parse a constructor string".
  class ConstructorStringParser {
   public:
    explicit ConstructorStringParser(std::u32string input)
        : input_(std::move(input)) {}

    // Walks over the tokens with a state for the component being read. Where a later character
    // decides what the earlier text was, it rewinds to component_start_ and reads the same tokens
    // again in the new state. Text is stored when change_state() leaves a component.
    Expected<Init> run() {
      auto tokens = Tokenizer(input_, TokenizePolicy::kLenient).run();
      // The lenient policy turns every error into an invalid-char token.
      token_list_ = std::get<std::vector<Token>>(std::move(tokens));
      while (token_index_ < token_list_.size()) {
        // Each round moves on by one token unless change_state() or rewind() sets this to 0,
        // because they have already placed token_index_ where reading must resume.
        token_increment_ = 1;
        if (token_list_[token_index_].type == TokenType::kEnd) {
          if (state_ == State::kInit) {
            // No scheme: a relative pattern string.
            rewind();
            if (is_hash_prefix()) {
              change_state(State::kHash, 1);
            } else if (is_search_prefix()) {
              change_state(State::kSearch, 1);
            } else {
              change_state(State::kPathname, 0);
            }
            token_index_ += token_increment_;
            continue;
          }
          if (state_ == State::kAuthority) {
            // No "@": no username or password.
            rewind_and_set_state(State::kHostname);
            token_index_ += token_increment_;
            continue;
          }
          // Stores the last component; those after it stay unset and later become "*".
          change_state(State::kDone, 0);
          break;
        }
        // Between braces no separator is looked for, so "{...}" stays whole within one component.
        if (is_group_open()) {
          ++group_depth_;
          token_index_ += token_increment_;
          continue;
        }
        if (group_depth_ > 0) {
          if (is_group_close()) {
            --group_depth_;
          } else {
            token_index_ += token_increment_;
            continue;
          }
        }
        switch (state_) {
        case State::kInit:
          // The first ":" shows that there is a scheme. The rewind lets the kProtocol state read
          // it again from its start and store it.
          if (is_protocol_suffix()) rewind_and_set_state(State::kProtocol);
          break;
        case State::kProtocol:
          if (is_protocol_suffix()) {
            // The scheme has to be compiled here already, because whether it can be special
            // decides if an authority follows without "//".
            if (auto failure = compute_protocol_matches_special_scheme())
              return std::move(*failure);
            State next_state = State::kPathname;
            std::size_t skip = 1;
            if (next_is_authority_slashes()) {
              next_state = State::kAuthority;
              // Passes over the ":" and both slashes.
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next_state = State::kAuthority;
            }
            change_state(next_state, skip);
          }
          break;
        case State::kAuthority:
          if (is_identity_terminator()) {
            rewind_and_set_state(State::kUsername);
          } else if (is_pathname_start() || is_search_prefix() ||
                     is_hash_prefix()) {
            rewind_and_set_state(State::kHostname);
          }
          break;
        case State::kUsername:
          if (is_password_prefix()) {
            change_state(State::kPassword, 1);
          } else if (is_identity_terminator()) {
            change_state(State::kHostname, 1);
          }
          break;
        case State::kPassword:
          if (is_identity_terminator()) change_state(State::kHostname, 1);
          break;
        case State::kHostname:
          // Counting the brackets keeps the colons of an IPv6 address from being taken for the
          // start of the port.
          if (is_ipv6_open()) {
            ++hostname_ipv6_bracket_depth_;
          } else if (is_ipv6_close()) {
            --hostname_ipv6_bracket_depth_;
          } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
            change_state(State::kPort, 1);
          } else if (is_pathname_start()) {
            // The slash is part of the pathname, so nothing is skipped; "?" and "#" are not part
            // of their components and are passed over.
            change_state(State::kPathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        case State::kPort:
          if (is_pathname_start()) {
            change_state(State::kPathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        case State::kPathname:
          if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        case State::kSearch:
          if (is_hash_prefix()) change_state(State::kHash, 1);
          break;
        case State::kHash:
        case State::kDone:
          break;
        }
        token_index_ += token_increment_;
      }
      // A hostname without a port means the default port, not any port.
      if (result_[index(Component::kHostname)] &&
          !result_[index(Component::kPort)]) {
        result_[index(Component::kPort)] = U"";
      }
      return std::move(result_);
    }

   private:
    enum class State {
      kInit,
      kProtocol,
      kAuthority,
      kUsername,
      kPassword,
      kHostname,
      kPort,
      kPathname,
      kSearch,
      kHash,
      kDone,
    };

    static std::optional<Component> component_of(State state) {
      switch (state) {
      case State::kProtocol:
        return Component::kProtocol;
      case State::kUsername:
        return Component::kUsername;
      case State::kPassword:
        return Component::kPassword;
      case State::kHostname:
        return Component::kHostname;
      case State::kPort:
        return Component::kPort;
      case State::kPathname:
        return Component::kPathname;
      case State::kSearch:
        return Component::kSearch;
      case State::kHash:
        return Component::kHash;
      // kInit, kAuthority and kDone stand for no component, so change_state() stores no text when
      // it leaves them.
      default:
        return std::nullopt;
      }
    }

    std::optional<std::u32string>& result(Component component) {
      return result_[index(component)];
    }

    // Stores the text between component_start_ and the current token, then fills in the components
    // that were passed over, and only then moves on by skip tokens. The storing must come first,
    // as it needs both old positions.
    void change_state(State new_state, std::size_t skip) {
      if (auto component = component_of(state_))
        result(*component) = make_component_string();
      // A component passed over on the way to a later one was left out on purpose and gets its
      // empty form. At the end of the string this is not done, so the trailing components stay
      // open to anything.
      if (state_ != State::kInit && new_state != State::kDone) {
        const bool before_hostname =
            state_ == State::kProtocol || state_ == State::kAuthority ||
            state_ == State::kUsername || state_ == State::kPassword;
        const bool before_pathname = before_hostname ||
                                     state_ == State::kHostname ||
                                     state_ == State::kPort;
        const bool before_search =
            before_pathname || state_ == State::kPathname;
        if (before_hostname &&
            (new_state == State::kPort || new_state == State::kPathname ||
             new_state == State::kSearch || new_state == State::kHash) &&
            !result(Component::kHostname)) {
          result(Component::kHostname) = U"";
        }
        if (before_pathname &&
            (new_state == State::kSearch || new_state == State::kHash) &&
            !result(Component::kPathname)) {
          result(Component::kPathname) =
              protocol_matches_special_scheme_ ? U"/" : U"";
        }
        if (before_search && new_state == State::kHash &&
            !result(Component::kSearch)) {
          // A hash written without a search means a URL without a query, not one with any query.
          result(Component::kSearch) = U"";
        }
      }
      state_ = new_state;
      token_index_ += skip;
      component_start_ = token_index_;
      token_increment_ = 0;
    }

    void rewind() {
      token_index_ = component_start_;
      token_increment_ = 0;
    }
    void rewind_and_set_state(State state) {
      rewind();
      state_ = state;
    }

    // Lets the look-ahead run past the end: the end token has an empty value and so equals no
    // separator.
    const Token& get_safe_token(std::size_t index) const {
      if (index < token_list_.size()) return token_list_[index];
      return token_list_.back();  // the end token
    }

    // An escaped character counts as a separator just like a plain one. That gives pattern authors
    // a way to force one: after a wildcard a bare "?" is a modifier, but "\?" starts the search.
    bool is_non_special_pattern_char(std::size_t index, char32_t value) const {
      const Token& token = get_safe_token(index);
      if (token.value.size() != 1 || token.value[0] != value) return false;
      return token.type == TokenType::kChar ||
             token.type == TokenType::kEscapedChar ||
             token.type == TokenType::kInvalidChar;
    }
    // A colon followed by a letter was tokenized as a name and is not seen here: "data:foo" shows
    // no scheme, "data\:foo" does.
    bool is_protocol_suffix() const {
      return is_non_special_pattern_char(token_index_, ':');
    }
    bool next_is_authority_slashes() const {
      return is_non_special_pattern_char(token_index_ + 1, '/') &&
             is_non_special_pattern_char(token_index_ + 2, '/');
    }
    bool is_identity_terminator() const {
      return is_non_special_pattern_char(token_index_, '@');
    }
    bool is_password_prefix() const {
      return is_non_special_pattern_char(token_index_, ':');
    }
    bool is_port_prefix() const {
      return is_non_special_pattern_char(token_index_, ':');
    }
    bool is_pathname_start() const {
      return is_non_special_pattern_char(token_index_, '/');
    }
    bool is_search_prefix() const {
      if (is_non_special_pattern_char(token_index_, '?')) return true;
      if (token_list_[token_index_].value != U"?") return false;
      if (token_index_ == 0) return true;
      // After a group, "?" is a modifier rather than the search prefix.
      const TokenType previous = get_safe_token(token_index_ - 1).type;
      return previous != TokenType::kName && previous != TokenType::kRegexp &&
             previous != TokenType::kClose && previous != TokenType::kAsterisk;
    }
    bool is_hash_prefix() const {
      return is_non_special_pattern_char(token_index_, '#');
    }
    bool is_group_open() const {
      return token_list_[token_index_].type == TokenType::kOpen;
    }
    bool is_group_close() const {
      return token_list_[token_index_].type == TokenType::kClose;
    }
    bool is_ipv6_open() const {
      return is_non_special_pattern_char(token_index_, '[');
    }
    bool is_ipv6_close() const {
      return is_non_special_pattern_char(token_index_, ']');
    }

    // Cuts the text from the input rather than joining token values, because braces, backslashes
    // and colons must still be there for the strict pass over the component.
    std::u32string make_component_string() const {
      const Token& token = token_list_[token_index_];
      const std::size_t start = get_safe_token(component_start_).index;
      return input_.substr(start, token.index - start);
    }

    // "compute protocol matches a special scheme flag".
    std::optional<Failure> compute_protocol_matches_special_scheme() {
      auto protocol =
          compile_component(Component::kProtocol, make_component_string(),
                            &canonicalize_protocol, kDefaultOptions);
      if (auto* failure = std::get_if<Failure>(&protocol))
        return std::move(*failure);
      // The flag stays set for the rest of the run: change_state() reads it to choose between "/"
      // and an empty pathname.
      if (matches_special_scheme(std::get<Matcher>(protocol)))
        protocol_matches_special_scheme_ = true;
      return std::nullopt;
    }

    // Kept as code points, since token indexes count those and not bytes.
    std::u32string input_;
    std::vector<Token> token_list_;
    Init result_;
    // An index into token_list_, not into the input.
    std::size_t component_start_ = 0;
    std::size_t token_index_ = 0;
    std::size_t token_increment_ = 1;
    std::size_t group_depth_ = 0;
    std::size_t hostname_ipv6_bracket_depth_ = 0;
    bool protocol_matches_special_scheme_ = false;
    State state_ = State::kInit;
  };
};

// ---------------------------------------------------------------------------
// Matching

bool UrlPattern::Matcher::matches(std::string_view input) const {
  // reach[i]: the elements so far can match exactly input[0, i). Every step
  // is one pass over the input (or one compare per position for text), so
  // no input can make matching blow up.
  const std::size_t n = input.size();
  // One place more than the input has bytes, since position n stands for the whole input used up.
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  // With no elements the loop does nothing, so an empty pattern matches only an empty input.
  for (const Element& element : elements) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    switch (element.kind) {
    case Element::Kind::kText: {
      const std::size_t length = element.text.size();
      for (std::size_t i = 0; i + length <= n; ++i) {
        if (reach[i] && input.compare(i, length, element.text) == 0) {
          next[i + length] = 1;
          any = true;
        }
      }
      break;
    }
    case Element::Kind::kAny: {
      // ".*" without the dotAll flag: no line terminator. Components of a
      // serialised URL are ASCII, so "\n" and "\r" are the only ones.
      bool active = false;
      for (std::size_t i = 0; i <= n; ++i) {
        // The position is taken in before it is written, so the wildcard can match nothing at all.
        active = active || reach[i];
        next[i] = active;
        any = any || active;
        if (i < n && (input[i] == '\n' || input[i] == '\r')) active = false;
      }
      break;
    }
    case Element::Kind::kSegment: {
      // "[^<delimiter>]+?": one or more of anything but the delimiter.
      bool active = false;
      for (std::size_t i = 0; i <= n; ++i) {
        // Written before reach[i] is looked at, so a segment needs at least one character. For
        // "/a/:id" on "/a/bc" the text reaches position 3, the segment then 4 and 5, and 5 is the
        // end: a match.
        next[i] = active;
        any = any || active;
        if (i == n) break;
        if (element.delimiter != 0 && input[i] == element.delimiter) {
          active = false;
        } else {
          active = active || reach[i];
        }
      }
      break;
    }
    }
    // No position is left to go on from, so later elements cannot match either.
    if (!any) return false;
    reach.swap(next);
  }
  // The elements must use up the whole input; reaching only part of it is no match.
  return reach[n] != 0;
}

UrlPatternResult UrlPattern::compile(std::string_view constructor_string) {
  return UrlPatternCompiler::create(constructor_string);
}

bool UrlPattern::test(const Url& url) const {
  // The pattern's search and hash are stored without "?" and "#", so the URL's are compared
  // without them too.
  std::string_view search = url.search();
  if (!search.empty()) search.remove_prefix(1);  // "?"
  std::string_view hash = url.hash();
  if (!hash.empty()) hash.remove_prefix(1);  // "#"
  // The order must be that of Component, by whose values components_ was filled.
  const std::string_view values[kComponentCount] = {
      url.scheme(), url.username(), url.password(), url.hostname(),
      url.port(),   url.pathname(), search,         hash};
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    if (!components_[i].matches(values[i])) return false;
  }
  return true;
}

// Text that does not parse as an absolute URL matches no pattern, not even one made of wildcards.
bool UrlPattern::test(std::string_view input) const {
  const ParseResult parsed = parse(input);
  return parsed && test(parsed.value());
}

// Gives the normalised text, so a protocol written "HTTPS" reads "https". The view points into
// this pattern and must not outlive it.
std::string_view UrlPattern::component(Component which) const {
  return components_[static_cast<std::size_t>(which)].pattern;
}

}  // namespace nuve::url
