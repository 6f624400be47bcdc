/*
 * Turns an input string and an optional base URL into one normalised string plus offsets that mark
 * its components, and answers the getters by slicing that string. After trimming the input, a
 * Parser reads the scheme, and control then runs forward through authority, path, query and
 * fragment, though a state can skip ahead. The states share the read position `p_` and the output
 * `out_`, and because offsets are positions in the output, a component has to be complete before
 * the next one is appended. Hosts go through parse_host(), which picks between IPv6, opaque,
 * domain and IPv4 forms. Origins are built on the getters, with a second parse for the URL inside
 * a blob URL.
 */
#include "url/url.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "url/idna.h"

// The URL Standard's basic URL parser (no state override, UTF-8 only),
// written straight into the serialization: every component is appended to
// `href_` in order, so a parse costs one allocation.
//
// Where each failure of the parser ends up (ParseError, then its text):
//
//   failure point (validation error name)       ParseError
//   ------------------------------------------  -----------------------
//   no scheme and no base, or a base with an    kRelativeWithoutBase
//   opaque path and input not "#..."            "relative URL without a
//   (missing-scheme-non-relative-URL)            base"
//   credentials but nothing after the last '@', kEmptyHost
//   "host:port" with an empty host, empty       "empty host"
//   special host (host-missing)
//   Unicode ToASCII failed, or gave ""          kInvalidDomain
//   (domain-to-ASCII)                           "invalid international
//                                                domain name"
//   port not digits, or over 65535              kInvalidPort
//   (port-invalid, port-out-of-range)           "invalid port number"
//   host ends in a number but is no IPv4        kInvalidIpv4
//   address (ipv4-too-many-parts,               "invalid IPv4 address"
//   ipv4-non-numeric-part, ipv4-out-of-range-part)
//   '[' host: unclosed or not an IPv6 address   kInvalidIpv6
//   (IPv6-unclosed and every IPv6-* error,      "invalid IPv6 address"
//   IPv4-in-IPv6-* errors)
//   forbidden code point in an opaque host or   kInvalidDomainCharacter
//   a domain (host-invalid-code-point,          "invalid domain character"
//   domain-invalid-code-point)
//   serialization over 4 GB (offsets are 32     kTooLong
//   bits)                                       "URLs more than 4 GB are
//                                                not supported"

namespace nuve::url {

namespace {

// Every value except kOther is a special scheme, which changes how slashes, backslashes, hosts and
// queries are read. A new one needs a case in scheme_type(), and one in default_port() if it has a
// default port.
enum SchemeType : uint8_t {
  kOther = 0,
  kHttp,
  kHttps,
  kWs,
  kWss,
  kFtp,
  kFile,
};

bool special(uint8_t type) { return type != kOther; }

// Gives -1 for a scheme without a default port. A parsed port is at least 0, so the comparison in
// authority() then fails to match and the port is kept.
int default_port(uint8_t type) {
  switch (type) {
  case kHttp:
  case kWs:
    return 80;
  case kHttps:
  case kWss:
    return 443;
  case kFtp:
    return 21;
  default:
    return -1;
  }
}

// `scheme` is ASCII lowercase.
uint8_t scheme_type(std::string_view scheme) {
  switch (scheme.size()) {
  case 2:
    if (scheme == "ws") return kWs;
    break;
  case 3:
    if (scheme == "wss") return kWss;
    if (scheme == "ftp") return kFtp;
    break;
  case 4:
    if (scheme == "http") return kHttp;
    if (scheme == "file") return kFile;
    break;
  case 5:
    if (scheme == "https") return kHttps;
    break;
  }
  return kOther;
}

// Percent-encode sets, one bit each, and two bits the path loop uses to
// stop. Every byte >= 0x80 is in every set (all contain the C0 control set).
enum : uint8_t {
  kC0Set = 1,
  kFragmentSet = 2,
  kQuerySet = 4,
  kSpecialQuerySet = 8,
  kPathSet = 16,
  kUserinfoSet = 32,
  kPathStop = 64,   // '/', '?', '#'
  kBackslash = 128  // '\', a path separator in special URLs only
};

// '%' is in no set, so escapes already in the input pass through and are not encoded twice: "%20"
// does not become "%2520".
constexpr std::array<uint8_t, 256> make_byte_table() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t f = 0;
    // 63 is the sum of the six set bits, 1 to 32. It leaves kPathStop and kBackslash clear, so
    // these bytes do not end a path segment.
    if (c < 0x20 || c > 0x7E) f = 63;  // in every set
    auto in = [c](std::string_view chars) {
      return chars.find(static_cast<char>(c)) != std::string_view::npos;
    };
    if (in(" \"<>`")) f |= kFragmentSet;
    if (in(" \"#<>"))
      f |= kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet;
    if (c == '\'') f |= kSpecialQuerySet;
    if (in("?^`{}")) f |= kPathSet | kUserinfoSet;
    if (in("/:;=@[\\]^|")) f |= kUserinfoSet;
    // '?' and '#' carry kPathSet too, so path() has to test for a stop before it tests for
    // encoding.
    if (in("/?#")) f |= kPathStop;
    if (c == '\\') f |= kBackslash;
    t[c] = f;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kBytes = make_byte_table();

bool is_ascii_alpha(char c) {
  // Setting 0x20 folds upper case onto lower, and the unsigned cast wraps anything below 'a' to a
  // large value, so one comparison checks both ends. '@' gives 0x60 - 0x61, which wraps to 255 and
  // fails.
  return static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}
bool is_ascii_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || static_cast<unsigned char>((c | 0x20) - 'a') < 6;
}
int hex_value(char c) {
  return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
char to_lower(char c) {
  return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c | 0x20)
                                                  : c;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Length of the UTF-8 sequence at s[i] (a byte >= 0x80) following the
// Encoding Standard's decoder: `valid` is false for an ill-formed sequence,
// whose length is then that of its maximal subpart (one U+FFFD).
size_t utf8_length(std::string_view s, size_t i, bool& valid) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t need;
  // Bounds for the next continuation byte. Only the first one can be narrower: after 0xE0 and 0xF0
  // to refuse overlong forms, after 0xED surrogates, after 0xF4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  for (size_t k = 1; k <= need; ++k) {
    // Past the end the byte reads as 0, which is below `lo`, so a truncated sequence is ill-formed
    // without an out-of-bounds read. For E2 82 41 the loop accepts 82, fails on 41 at k = 2 and
    // returns 2, leaving 41 to be read next.
    const auto c = i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
    if (c < lo || c > hi) {
      valid = false;
      return k;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  valid = true;
  return need + 1;
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    bool valid;
    i += utf8_length(s, i, valid);
    if (!valid) return false;
  }
  return true;
}

// UTF-8 percent-encodes `s` with `set` onto `out`; an ill-formed sequence
// is taken as U+FFFD, as decoding the input would. Runs that need encoding
// go through a stack buffer so each byte costs a few stores, not an append.
void append_encoded(std::string& out, std::string_view s, uint8_t set) {
  const char* data = s.data();
  const size_t n = s.size();
  size_t i = 0;
  for (;;) {
    size_t j = i;
    while (j < n && !(kBytes[static_cast<unsigned char>(data[j])] & set)) ++j;
    out.append(data + i, j - i);
    if (j == n) return;
    char buf[256];
    size_t b = 0;
    i = j;
    while (i < n && (kBytes[static_cast<unsigned char>(data[i])] & set)) {
      // One step writes at most 12 characters, four bytes at three each, so the buffer is flushed
      // once fewer than 12 are free.
      if (b > sizeof buf - 12) {
        out.append(buf, b);
        b = 0;
      }
      const auto c = static_cast<unsigned char>(data[i]);
      size_t len = 1;
      bool valid = true;
      if (c >= 0x80) len = utf8_length(s, i, valid);
      if (!valid) {
        std::memcpy(buf + b, "%EF%BF%BD", 9);
        b += 9;
      } else {
        for (size_t k = 0; k < len; ++k) {
          const auto byte = static_cast<unsigned char>(data[i + k]);
          buf[b] = '%';
          buf[b + 1] = kHex[byte >> 4];
          buf[b + 2] = kHex[byte & 15];
          b += 3;
        }
      }
      i += len;
    }
    out.append(buf, b);
  }
}

// "." or "%2e", ASCII case-insensitive.
bool is_single_dot(std::string_view s) {
  return s == "." ||
         (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}
bool is_dot_or_encoded(std::string_view s) { return is_single_dot(s); }
// Sorts the spellings by length: ".." is 2, ".%2e" and "%2e." are 4, "%2e%2e" is 6. path() leaves
// escapes undecoded, so encoded dots reach this check as written.
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
  case 2:
    return s == "..";
  case 4:
    return (s[0] == '.' && is_dot_or_encoded(s.substr(1))) ||
           (s[3] == '.' && is_dot_or_encoded(s.substr(0, 3)));
  case 6:
    return is_dot_or_encoded(s.substr(0, 3)) && is_dot_or_encoded(s.substr(3));
  default:
    return false;
  }
}

// A Windows drive letter: an ASCII alpha, then ':' or '|'.
bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
// Takes only the ':' form, unlike is_drive_letter(). It is used on paths already written by
// path(), which has turned a leading "C|" into "C:".
bool is_normalized_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// The letter has to be a whole segment: "C:" and "C:/x" count, "C:x" does not. file() uses this to
// see whether the input brings its own drive and the base's path must be left out.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Byte classes for the authority scan.
enum : uint8_t {
  kAuthEnd = 1,        // '/', '?', '#'
  kAuthBackslash = 2,  // '\', an end in special URLs only
  kAuthAt = 4,
  kAuthColon = 8,
  kAuthOpen = 16,
  kAuthClose = 32,
};

constexpr std::array<uint8_t, 256> make_authority_table() {
  std::array<uint8_t, 256> t{};
  t['/'] = t['?'] = t['#'] = kAuthEnd;
  t['\\'] = kAuthBackslash;
  t['@'] = kAuthAt;
  t[':'] = kAuthColon;
  t['['] = kAuthOpen;
  t[']'] = kAuthClose;
  return t;
}
constexpr std::array<uint8_t, 256> kAuthorityBytes = make_authority_table();

// Byte classes for host parsing.
enum : uint8_t {
  kForbiddenHost = 1,    // forbidden host code point
  kForbiddenDomain = 2,  // forbidden domain code point
  kNonAscii = 4,
  kPercentSign = 8,
  kUpper = 16,   // ASCII upper alpha
  kHyphen = 32,  // an "xn--" label needs one
};

constexpr std::array<uint8_t, 256> make_host_table() {
  std::array<uint8_t, 256> t{};
  // The length is given because the list starts with a NUL, which would otherwise end the string
  // at once.
  constexpr std::string_view forbidden_host = {"\0\t\n\r #/:<>?@[\\]^|", 17};
  for (int c = 0; c < 256; ++c) {
    uint8_t f = 0;
    if (forbidden_host.find(static_cast<char>(c)) != std::string_view::npos)
      f |= kForbiddenHost | kForbiddenDomain;
    // For domains '%' is tested after percent-decoding, so this refuses one left by a broken
    // escape as well as one that came from "%25".
    if (c <= 0x1F || c == '%' || c == 0x7F) f |= kForbiddenDomain;
    if (c >= 0x80) f |= kNonAscii;
    if (c == '%') f |= kPercentSign;
    if (c >= 'A' && c <= 'Z') f |= kUpper;
    if (c == '-') f |= kHyphen;
    t[c] = f;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kHostBytes = make_host_table();

bool is_forbidden_host_byte(char c) {
  return kHostBytes[static_cast<unsigned char>(c)] & kForbiddenHost;
}

// ---- IPv4 ------------------------------------------------------------

// The IPv4 number parser. Values above 2^32 are clamped (they fail anyway).
bool parse_ipv4_number(std::string_view s, uint64_t& value) {
  // An empty part fails, as in "1..2", but a bare "0x" does not: once the prefix is cut the loop
  // has nothing to read and the value is 0.
  if (s.empty()) return false;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] | 0x20) == 'x') {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    // "010" is therefore 8, and "08" fails on its second digit. A lone "0" is too short for either
    // prefix and is read as decimal.
    s.remove_prefix(1);
    radix = 8;
  }
  value = 0;
  for (char c : s) {
    int digit;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = hex_value(c);
    } else if (is_ascii_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return false;
    }
    value = value * radix + digit;
    // Clamping at each digit keeps the next product far below 64 bits however long the number is.
    // A clamped value stays above 2^32, so the range check in parse_ipv4() still refuses it.
    if (value > (uint64_t{1} << 32)) value = (uint64_t{1} << 32) + 1;
  }
  return true;
}

// Decides whether parse_host() reads a name as an IPv4 address at all. A true result commits it:
// if parse_ipv4() then fails, the host is an error and does not fall back to a domain. One
// trailing dot is ignored.
bool ends_in_a_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    s.remove_suffix(1);
    if (s.empty()) return false;  // the only part was empty
  }
  const size_t dot = s.rfind('.');
  const std::string_view last =
      dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(),
                                   [](char c) { return is_ascii_digit(c); }))
    return true;
  uint64_t ignored;
  return parse_ipv4_number(last, ignored);
}

// Each part but the last fills one byte from the top, and the last fills whatever is left. For
// "127.1" count is 2, the last part must be below 2^24, and the value is (127 << 24) + 1, that is
// 127.0.0.1.
bool parse_ipv4(std::string_view s, uint32_t& address) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  uint64_t numbers[4];
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) dot = s.size();
    if (count == 4) return false;  // too many parts
    if (!parse_ipv4_number(s.substr(start, dot - start), numbers[count]))
      return false;
    ++count;
    if (dot == s.size()) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return false;
  if (numbers[count - 1] >= (uint64_t{1} << (8 * (5 - count)))) return false;
  uint64_t value = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) value += numbers[i] << (8 * (3 - i));
  address = static_cast<uint32_t>(value);
  return true;
}

void append_ipv4(std::string& out, uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 255);
    if (shift) out += '.';
  }
}

// ---- IPv6 ------------------------------------------------------------

bool parse_ipv6(std::string_view s, uint16_t (&address)[8]) {
  std::fill(std::begin(address), std::end(address), 0);
  const size_t n = s.size();
  size_t p = 0;
  // `piece` is the next of the eight 16-bit pieces to fill. `compress` is the value of `piece`
  // just after a "::", or -1 while none has been seen.
  int piece = 0;
  int compress = -1;
  auto at = [&](size_t i) { return i < n ? s[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8) return false;
    // The loop consumes one ':' after each piece, so a ':' here is the second half of a "::".
    // Another one is refused, since the zeros could then be shared out in several ways.
    if (s[p] == ':') {
      if (compress != -1) return false;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < n && is_ascii_hex(s[p])) {
      value = value * 16 + hex_value(s[p]);
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return false;
      // The digits just read as hex are really the first decimal number, so go back and read them
      // again. The IPv4 tail fills two pieces and has to start at piece 6 or earlier.
      p -= length;
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (p < n) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (s[p] == '.' && numbers_seen < 4)
            ++p;
          else
            return false;
        }
        if (!is_ascii_digit(at(p))) return false;
        while (p < n && is_ascii_digit(s[p])) {
          const int number = s[p] - '0';
          // -1 means no digit yet, which tells a plain "0" from a leading zero: "0" is accepted,
          // while "01" fails in the next branch.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return false;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return false;
          ++p;
        }
        // Two numbers share a piece, the first moving up a byte when the second arrives: 192.168
        // gives 192, then 192 * 256 + 168 = 0xC0A8.
        address[piece] =
            static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single ':' at the end has no piece after it. "1::" still passes, because its second ':'
      // is taken by the branch at the top of the loop.
      if (p == n) return false;
    } else if (p < n) {
      return false;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces after "::" to the end, last one first, swapping them with zeros. For "1::2"
    // the loop left piece 3 and compress 2, so one swap of address[7] and address[2] gives 1, six
    // zeros and 2.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  return true;
}

void append_ipv6(std::string& out, const uint16_t (&address)[8]) {
  // The first longest run of two or more zero pieces becomes "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  out += '[';
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The piece before the run has already written its ':', so one more completes "::". A run at
      // the start has to write both.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    char buf[4];
    int len = 0;
    unsigned v = address[i];
    // Digits come out lowest first and are written back in reverse. Testing at the bottom gives a
    // zero piece its one digit.
    do {
      buf[len++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    while (len) out += buf[--len];
    if (i != 7) out += ':';
  }
  out += ']';
}

// ---- Hosts -----------------------------------------------------------

using HostType = Url::HostType;

// A '%' without two hex digits after it is copied as it is, for parse_host() to refuse. There is
// one pass only, so "%2541" gives "%41" and not "A".
void percent_decode(std::string_view s, std::string& out) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_ascii_hex(s[i + 1]) &&
        is_ascii_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
}

// Finds "xn--" at the start of a label, in either case because one caller passes text that is not
// lowercased yet. In "axn--b" it is inside a label and does not count.
bool has_ace_label(std::string_view s) {
  for (size_t i = 0; i + 4 <= s.size(); ++i) {
    if ((i == 0 || s[i - 1] == '.') && (s[i] | 0x20) == 'x' &&
        (s[i + 1] | 0x20) == 'n' && s[i + 2] == '-' && s[i + 3] == '-')
      return true;
  }
  return false;
}

// The host parser; appends the serialized host to `out`.
std::optional<ParseError> parse_host(std::string_view input, bool is_special,
                                     std::string& out, HostType& type) {
  // The brackets are cut off before parse_ipv6(), and append_ipv6() writes its own. On a failure
  // further down `out` may hold part of a host, so callers have to give up on the whole parse.
  if (!input.empty() && input[0] == '[') {
    uint16_t address[8];
    if (input.size() < 2 || input.back() != ']' ||
        !parse_ipv6(input.substr(1, input.size() - 2), address))
      return ParseError::kInvalidIpv6;
    append_ipv6(out, address);
    type = HostType::kIpv6;
    return std::nullopt;
  }

  if (!is_special) {
    for (char c : input)
      if (is_forbidden_host_byte(c)) return ParseError::kInvalidDomainCharacter;
    append_encoded(out, input, kC0Set);
    type = input.empty() ? HostType::kEmpty : HostType::kOpaque;
    return std::nullopt;
  }

  // Domain. The common case, ASCII without '%' or "xn--" labels, is its
  // ASCII lowercase (what ToASCII gives for it) and takes one pass.
  const size_t start = out.size();
  // Copies first and lowercases in place, gathering the classes of all bytes in `seen`. Those bits
  // then tell whether this copy can stand or has to be thrown away and redone.
  out.append(input);
  uint8_t seen = 0;
  for (char* p = out.data() + start; p != out.data() + out.size(); ++p) {
    const uint8_t f = kHostBytes[static_cast<unsigned char>(*p)];
    seen |= f;
    if (f & kUpper) *p = static_cast<char>(*p | 0x20);
  }
  if ((seen & (kNonAscii | kPercentSign)) ||
      ((seen & kHyphen) &&
       has_ace_label(std::string_view(out).substr(start)))) {
    out.resize(start);
    // Percent-decode, then domain to ASCII.
    std::string decoded;
    // Views either `input` or `decoded`, which is why `decoded` is declared outside the block that
    // fills it.
    std::string_view domain = input;
    if (seen & kPercentSign) {
      percent_decode(input, decoded);
      domain = decoded;
    }
    const bool ascii = std::none_of(domain.begin(), domain.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x80;
    });
    // Decoding can produce non-ASCII bytes or an "xn--" label, so both are looked for again in the
    // decoded text. "%41.com" has neither and simply becomes "a.com".
    if (ascii && !has_ace_label(domain)) {
      for (char c : domain) out += to_lower(c);
    } else {
      if (!is_valid_utf8(domain)) return ParseError::kInvalidDomain;
      if (!internal::domain_to_ascii(domain, out))
        return ParseError::kInvalidDomain;
    }
    // The first pass classified the raw input. The final text needs its own, because decoding can
    // uncover a delimiter: "a%2Fb" becomes "a/b", and the '/' has to be refused.
    seen = 0;
    for (size_t i = start; i < out.size(); ++i)
      seen |= kHostBytes[static_cast<unsigned char>(out[i])];
  }
  const std::string_view result(out.data() + start, out.size() - start);
  if (result.empty()) return ParseError::kInvalidDomain;
  if (seen & kForbiddenDomain) return ParseError::kInvalidDomainCharacter;
  // Working on the final text means that escaped digits count too: "%31.1" decodes to "1.1" and
  // becomes 1.0.0.1.
  if (ends_in_a_number(result)) {
    uint32_t address;
    if (!parse_ipv4(result, address)) return ParseError::kInvalidIpv4;
    // `result` views the text dropped here, so it must not be read after this line.
    out.resize(start);
    append_ipv4(out, address);
    type = HostType::kIpv4;
    return std::nullopt;
  }
  type = HostType::kDomain;
  return std::nullopt;
}

}  // namespace

// ---- The parser -------------------------------------------------------

class Parser {
 public:
  // `in` and `base` are only viewed and have to outlive the parser. An object serves for one
  // parse, since run() appends to `out_` without clearing it.
  Parser(std::string_view in, const Url* base) : in_(in), base_(base) {}

  std::optional<ParseError> run();
  Url& url() { return url_; }

 private:
  bool special() const { return nuve::url::special(url_.scheme_type_); }
  bool at(char c) const { return p_ < in_.size() && in_[p_] == c; }
  bool at_slash() const {
    return p_ < in_.size() &&
           (in_[p_] == '/' || (in_[p_] == '\\' && special()));
  }
  bool base_is_file() const { return base_ && base_->scheme_type_ == kFile; }

  std::optional<ParseError> relative();
  std::optional<ParseError> authority();
  std::optional<ParseError> file();
  void copy_base_authority();
  // The base's query with its "?", if it has one.
  void copy_base_query() {
    out_.append(base_->href_, base_->query_start_,
                base_->fragment_start_ - base_->query_start_);
  }
  void copy_base_path() {
    out_.append(base_->href_, base_->path_start_,
                base_->query_start_ - base_->path_start_);
  }
  void path_start();
  void path();
  void shorten_path();
  void opaque_path();
  void end_path();
  void query();
  void fragment();
  void set_no_host();

  std::string_view in_;
  size_t p_ = 0;
  const Url* base_;
  Url url_;
  // Another name for the string inside `url_`. It has to be declared after `url_` so that it binds
  // to a member that is already constructed.
  std::string& out_ = url_.href_;
};

// Puts all authority offsets just after the scheme's ':', so that host and port slice to nothing.
// `scheme_end_` has to be set first. kNone also tells end_path() that no "//" was written.
void Parser::set_no_host() {
  const uint32_t end = url_.scheme_end_ + 1;
  url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.port_end_ = end;
  url_.host_type_ = HostType::kNone;
}

// For a base without a host this appends nothing, as its `port_end_` sits right after the ':'. A
// "/." before the base's path lies beyond `port_end_` and is not copied; end_path() adds it again
// if the new path needs it.
void Parser::copy_base_authority() {
  // The scheme is the base's, so offsets up to the port carry over as is.
  out_.append(base_->href_, out_.size(), base_->port_end_ - out_.size());
  url_.username_end_ = base_->username_end_;
  url_.host_start_ = base_->host_start_;
  url_.host_end_ = base_->host_end_;
  url_.port_end_ = base_->port_end_;
  url_.port_ = base_->port_;
  url_.host_type_ = base_->host_type_;
}

std::optional<ParseError> Parser::run() {
  const size_t n = in_.size();
  out_.reserve(n + (base_ ? base_->href_.size() : 0) + 8);

  // Scheme start and scheme states.
  size_t colon = 0;
  // A scheme has at least one letter, so its colon is at index 1 or later and 0 can mean that
  // there is none. ":x" and "1a:x" are therefore treated as relative.
  if (n > 0 && is_ascii_alpha(in_[0])) {
    size_t i = 1;
    while (i < n && (is_ascii_alpha(in_[i]) || is_ascii_digit(in_[i]) ||
                     in_[i] == '+' || in_[i] == '-' || in_[i] == '.'))
      ++i;
    if (i < n && in_[i] == ':') colon = i;
  }

  if (colon == 0) {
    // No scheme state.
    if (!base_ || (base_->opaque_path_ && !(n > 0 && in_[0] == '#')))
      return ParseError::kRelativeWithoutBase;
    // The base's text is copied byte for byte up to its fragment, so its offsets hold unchanged.
    // The check above ensures that the input starts with '#', which is why reading resumes at 1.
    if (base_->opaque_path_) {
      // Same scheme, path and query; new fragment.
      out_.append(base_->href_, 0, base_->fragment_start_);
      url_.scheme_end_ = base_->scheme_end_;
      url_.scheme_type_ = base_->scheme_type_;
      set_no_host();
      url_.path_start_ = base_->path_start_;
      url_.query_start_ = base_->query_start_;
      url_.opaque_path_ = true;
      url_.fragment_start_ = static_cast<uint32_t>(out_.size());
      p_ = 1;
      fragment();
      return std::nullopt;
    }
    out_.append(base_->href_, 0, base_->scheme_end_ + 1);
    url_.scheme_end_ = base_->scheme_end_;
    url_.scheme_type_ = base_->scheme_type_;
    return base_is_file() ? file() : relative();
  }

  out_.append(in_.data(), colon + 1);
  for (size_t i = 0; i < colon; ++i) out_[i] = to_lower(out_[i]);
  url_.scheme_end_ = static_cast<uint32_t>(colon);
  url_.scheme_type_ = scheme_type(std::string_view(out_).substr(0, colon));
  p_ = colon + 1;

  if (url_.scheme_type_ == kFile) return file();
  if (special()) {
    if (base_ && base_->scheme_type_ == url_.scheme_type_) {
      // Special relative or authority state.
      if (at('/') && p_ + 1 < n && in_[p_ + 1] == '/') {
        p_ += 2;
      } else {
        return relative();
      }
    }
    // Special authority (ignore) slashes: any run of '/' and '\'.
    while (p_ < n && (in_[p_] == '/' || in_[p_] == '\\')) ++p_;
    return authority();
  }
  if (at('/')) {
    // Path or authority state.
    if (p_ + 1 < n && in_[p_ + 1] == '/') {
      p_ += 2;
      return authority();
    }
    set_no_host();
    url_.path_start_ = static_cast<uint32_t>(out_.size());
    // path() writes the leading '/' itself, so the one in the input is stepped over.
    ++p_;
    path();
    return std::nullopt;
  }
  set_no_host();
  opaque_path();
  return std::nullopt;
}

// Entered with `out_` holding just the base's scheme and ':'. The start of the input decides how
// much more of the base is kept: only the scheme after two slashes, the authority after one,
// otherwise the path as well. The base's query stays only if the input is empty or starts with
// '#'.
std::optional<ParseError> Parser::relative() {
  const size_t n = in_.size();
  if (at_slash()) {
    // Relative slash state.
    ++p_;
    if (special() && p_ < n && (in_[p_] == '/' || in_[p_] == '\\')) {
      while (p_ < n && (in_[p_] == '/' || in_[p_] == '\\')) ++p_;
      return authority();
    }
    if (!special() && at('/')) {
      ++p_;
      return authority();
    }
    copy_base_authority();
    url_.path_start_ = static_cast<uint32_t>(out_.size());
    path();
    return std::nullopt;
  }
  copy_base_authority();
  url_.path_start_ = static_cast<uint32_t>(out_.size());
  copy_base_path();
  if (p_ == n) {
    end_path();
    copy_base_query();
    url_.fragment_start_ = static_cast<uint32_t>(out_.size());
    return std::nullopt;
  }
  if (in_[p_] == '?') {
    end_path();
    query();
    return std::nullopt;
  }
  if (in_[p_] == '#') {
    end_path();
    copy_base_query();
    url_.fragment_start_ = static_cast<uint32_t>(out_.size());
    ++p_;
    fragment();
    return std::nullopt;
  }
  // Leaves the path without a trailing slash, because path() writes the one that joins the next
  // segment. Base path "/a/b" and input "c" go through "/a" to "/a/c".
  shorten_path();
  path();
  return std::nullopt;
}

std::optional<ParseError> Parser::authority() {
  const size_t n = in_.size();
  const bool is_special = special();
  // One scan finds the end of the authority, its last '@' and the first
  // ':' after that '@' outside brackets (the host state starts over after
  // each '@', so its state is reset there).
  const uint8_t stop = is_special ? kAuthEnd | kAuthBackslash : kAuthEnd;
  size_t end = p_;
  size_t last_at = std::string_view::npos;
  size_t port_colon = std::string_view::npos;
  bool in_brackets = false;
  for (; end < n; ++end) {
    const uint8_t f = kAuthorityBytes[static_cast<unsigned char>(in_[end])];
    if (!f) continue;
    if (f & stop) break;
    if (f & kAuthAt) {
      // A ':' before this '@' belongs to the credentials and was no port: in "u:p@h:81" the first
      // colon is forgotten here and the second one is kept.
      last_at = end;
      port_colon = std::string_view::npos;
      in_brackets = false;
    } else if (f & kAuthOpen) {
      in_brackets = true;
    } else if (f & kAuthClose) {
      in_brackets = false;
    } else if ((f & kAuthColon) && !in_brackets &&
               port_colon == std::string_view::npos) {
      port_colon = end;
    }
  }

  out_ += "//";
  size_t host = p_;
  if (last_at != std::string_view::npos) {
    if (last_at + 1 == end) return ParseError::kEmptyHost;
    const std::string_view credentials = in_.substr(p_, last_at - p_);
    const size_t colon = credentials.find(':');
    const size_t user_start = out_.size();
    append_encoded(out_, credentials.substr(0, colon), kUserinfoSet);
    // Recorded before the ':' or '@' is written, so that password() can look for its ':' at
    // exactly this offset.
    url_.username_end_ = static_cast<uint32_t>(out_.size());
    if (colon != std::string_view::npos) {
      out_ += ':';
      append_encoded(out_, credentials.substr(colon + 1), kUserinfoSet);
      if (out_.size() == url_.username_end_ + 1) out_.pop_back();
    }
    if (out_.size() > user_start) out_ += '@';
    host = last_at + 1;
  } else {
    url_.username_end_ = static_cast<uint32_t>(out_.size());
  }
  url_.host_start_ = static_cast<uint32_t>(out_.size());

  const size_t host_end =
      port_colon == std::string_view::npos ? end : port_colon;
  if (host_end == host && (port_colon != std::string_view::npos || is_special))
    return ParseError::kEmptyHost;
  if (auto error = parse_host(in_.substr(host, host_end - host), is_special,
                              out_, url_.host_type_))
    return error;
  url_.host_end_ = static_cast<uint32_t>(out_.size());

  if (port_colon != std::string_view::npos) {
    // Port state.
    uint32_t port = 0;
    for (size_t i = port_colon + 1; i < end; ++i) {
      if (!is_ascii_digit(in_[i])) return ParseError::kInvalidPort;
      // The check after each digit keeps `port` below 655360, so a long run of digits cannot
      // overflow it. Leading zeros are accepted, and "0081" is 81.
      port = port * 10 + (in_[i] - '0');
      if (port > 65535) return ParseError::kInvalidPort;
    }
    if (end > port_colon + 1 &&
        static_cast<int>(port) != default_port(url_.scheme_type_)) {
      url_.port_ = static_cast<int32_t>(port);
      out_ += ':';
      out_ += std::to_string(port);
    }
  }
  url_.port_end_ = static_cast<uint32_t>(out_.size());
  p_ = end;
  path_start();
  return std::nullopt;
}

// Entered with `out_` holding "file:", either from the input or from a file base. The "//" is
// written whether or not the input has it, and the offsets start as an empty host, which the
// branches below widen if they find one.
std::optional<ParseError> Parser::file() {
  const size_t n = in_.size();
  url_.scheme_type_ = kFile;
  out_ += "//";
  const auto authority_start = static_cast<uint32_t>(out_.size());
  url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.port_end_ =
      authority_start;
  url_.host_type_ = HostType::kEmpty;

  if (p_ < n && (in_[p_] == '/' || in_[p_] == '\\')) {
    // File slash state.
    ++p_;
    if (p_ < n && (in_[p_] == '/' || in_[p_] == '\\')) {
      // File host state.
      ++p_;
      size_t end = p_;
      while (end < n && in_[end] != '/' && in_[end] != '\\' &&
             in_[end] != '?' && in_[end] != '#')
        ++end;
      const std::string_view host = in_.substr(p_, end - p_);
      // `p_` stays in front of the letter, so path() reads it as the first segment and turns "C|"
      // into "C:".
      if (is_drive_letter(host)) {
        // "file://C|/": no host; the letter starts the path.
        url_.path_start_ = authority_start;
        path();
        return std::nullopt;
      }
      if (!host.empty()) {
        if (auto error = parse_host(host, true, out_, url_.host_type_))
          return error;
        // Compared after parse_host() has lowercased the name, so "LOCALHOST" is dropped too.
        if (std::string_view(out_).substr(authority_start) == "localhost") {
          out_.resize(authority_start);
          url_.host_type_ = HostType::kEmpty;
        }
        // No port is read here, so both offsets are equal. A ':' outside brackets has already made
        // parse_host() fail.
        url_.host_end_ = url_.port_end_ = static_cast<uint32_t>(out_.size());
      }
      p_ = end;
      path_start();
      return std::nullopt;
    }
    if (base_is_file()) {
      out_.append(base_->href_, base_->host_start_,
                  base_->host_end_ - base_->host_start_);
      url_.host_end_ = url_.port_end_ = static_cast<uint32_t>(out_.size());
      url_.host_type_ = base_->host_type_;
    }
    url_.path_start_ = static_cast<uint32_t>(out_.size());
    if (base_is_file() && !starts_with_drive_letter(in_.substr(p_))) {
      const std::string_view base_path(base_->href_.data() + base_->path_start_,
                                       base_->query_start_ -
                                           base_->path_start_);
      if (base_path.size() >= 3 &&
          is_normalized_drive_letter(base_path.substr(1, 2)) &&
          (base_path.size() == 3 || base_path[3] == '/'))
        out_.append(base_path.substr(0, 3));
    }
    path();
    return std::nullopt;
  }

  if (base_is_file()) {
    out_.append(base_->href_, base_->host_start_,
                base_->host_end_ - base_->host_start_);
    url_.host_end_ = url_.port_end_ = static_cast<uint32_t>(out_.size());
    url_.host_type_ = base_->host_type_;
    url_.path_start_ = static_cast<uint32_t>(out_.size());
    if (p_ == n || in_[p_] == '?' || in_[p_] == '#') {
      copy_base_path();
      end_path();
      if (p_ < n && in_[p_] == '?') {
        query();
        return std::nullopt;
      }
      out_.append(base_->href_, base_->query_start_,
                  base_->fragment_start_ - base_->query_start_);
      url_.fragment_start_ = static_cast<uint32_t>(out_.size());
      if (p_ < n) {
        ++p_;
        fragment();
      }
      return std::nullopt;
    }
    // A drive letter in the input replaces the base's whole path. Joining the two would put the
    // letter in a later segment, where path() does not treat it as a drive.
    if (!starts_with_drive_letter(in_.substr(p_))) {
      copy_base_path();
      shorten_path();
    }
    path();
    return std::nullopt;
  }
  url_.path_start_ = static_cast<uint32_t>(out_.size());
  path();
  return std::nullopt;
}

void Parser::path_start() {
  url_.path_start_ = static_cast<uint32_t>(out_.size());
  if (special()) {
    if (at_slash()) ++p_;
    path();
    return;
  }
  if (p_ == in_.size() || in_[p_] == '?' || in_[p_] == '#') {
    end_path();
    if (p_ < in_.size()) {
      if (in_[p_] == '?') {
        query();
      } else {
        url_.fragment_start_ = static_cast<uint32_t>(out_.size());
        ++p_;
        fragment();
      }
    } else {
      url_.fragment_start_ = static_cast<uint32_t>(out_.size());
    }
    return;
  }
  if (at('/')) ++p_;
  path();
}

// Removes the last segment and its slash, so "/a/b" becomes "/a"; an empty path is left alone. In
// a file URL a path that is only a drive, "/C:", stays, so ".." cannot climb above it.
void Parser::shorten_path() {
  const size_t start = url_.path_start_;
  const std::string_view path = std::string_view(out_).substr(start);
  if (url_.scheme_type_ == kFile && path.size() == 3 && path[0] == '/' &&
      is_normalized_drive_letter(path.substr(1)))
    return;
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) out_.resize(start + slash);
}

// Path state, entered at the start of a segment; runs to the end of the
// path and on into the query and fragment.
void Parser::path() {
  const size_t n = in_.size();
  const char* data = in_.data();
  const uint8_t stop = special() ? kPathStop | kBackslash : kPathStop;
  const bool file = url_.scheme_type_ == kFile;
  for (;;) {
    // Each round writes the '/' in front of its segment, so callers step over the input's slash
    // and leave `out_` without a trailing one.
    out_ += '/';
    const size_t segment = out_.size();
    size_t i = p_;
    for (;;) {
      size_t j = i;
      while (j < n &&
             !(kBytes[static_cast<unsigned char>(data[j])] & (stop | kPathSet)))
        ++j;
      out_.append(data + i, j - i);
      if (j == n || (kBytes[static_cast<unsigned char>(data[j])] & stop)) {
        i = j;
        break;
      }
      // Find the end of the run that needs encoding and encode it at once.
      size_t k = j + 1;
      // The run takes in all neighbouring bytes >= 0x80, so append_encoded() gets whole UTF-8
      // sequences and not one cut in half.
      while (k < n && !(kBytes[static_cast<unsigned char>(data[k])] & stop) &&
             (kBytes[static_cast<unsigned char>(data[k])] & kPathSet))
        ++k;
      append_encoded(out_, in_.substr(j, k - j), kPathSet);
      i = k;
    }
    p_ = i;
    // Another segment follows a separator; '?', '#' and the end close it.
    const bool more = p_ < n && (data[p_] == '/' ||
                                 (data[p_] == '\\' && (stop & kBackslash)));
    // The dot checks can work on the encoded text because '.' and '%' are not in kPathSet. The
    // view goes stale once `out_` changes, so the branches below do not read it after a resize.
    const std::string_view buffer = std::string_view(out_).substr(segment);
    if (is_double_dot(buffer)) {
      // Takes off the dots and their slash, then the segment before them: "/a/b/.." goes to "/a/b"
      // and then "/a". A following segment brings its own slash; at the end of the path one is put
      // back, giving "/a/".
      out_.resize(segment - 1);
      shorten_path();
      if (!more) out_ += '/';
    } else if (is_single_dot(buffer)) {
      out_.resize(segment - 1);
      if (!more) out_ += '/';
    } else if (file && segment - 1 == url_.path_start_ &&
               is_drive_letter(buffer)) {
      out_[segment + 1] = ':';
    }
    if (!more) break;
    ++p_;
  }
  end_path();
  if (p_ < n) {
    if (data[p_] == '?') {
      query();
      return;
    }
    url_.fragment_start_ = static_cast<uint32_t>(out_.size());
    ++p_;
    fragment();
    return;
  }
  url_.fragment_start_ = static_cast<uint32_t>(out_.size());
}

// Marks the end of the path; a path that would read as "//host" when no
// host precedes it gets the "/." prefix of the serializer.
void Parser::end_path() {
  if (url_.host_type_ == HostType::kNone && !url_.opaque_path_) {
    const size_t start = url_.path_start_;
    if (out_.size() >= start + 2 && out_[start] == '/' &&
        out_[start + 1] == '/') {
      out_.insert(start, "/.");
      url_.path_start_ += 2;
    }
  }
  url_.query_start_ = static_cast<uint32_t>(out_.size());
}

void Parser::opaque_path() {
  // Set before end_path() is called, which tests it and leaves an opaque path as it is.
  url_.opaque_path_ = true;
  url_.path_start_ = static_cast<uint32_t>(out_.size());
  const size_t n = in_.size();
  size_t end = p_;
  while (end < n && in_[end] != '?' && in_[end] != '#') ++end;
  // A space just before the query or fragment is encoded so that it
  // survives the round trip through the serialization.
  size_t kept = end;
  // Only the last space is encoded: "a:b  ?q" becomes "a:b %20?q". At the end of the input there
  // is none to handle, as parse_limited() has trimmed it.
  if (end < n && kept > p_ && in_[kept - 1] == ' ') --kept;
  append_encoded(out_, in_.substr(p_, kept - p_), kC0Set);
  if (kept != end) out_ += "%20";
  p_ = end;
  end_path();
  if (p_ < n && in_[p_] == '?') {
    query();
    return;
  }
  url_.fragment_start_ = static_cast<uint32_t>(out_.size());
  if (p_ < n) {
    ++p_;
    fragment();
  }
}

// Query state at '?', then the fragment if any.
void Parser::query() {
  const size_t n = in_.size();
  ++p_;
  size_t end = p_;
  while (end < n && in_[end] != '#') ++end;
  out_ += '?';
  append_encoded(out_, in_.substr(p_, end - p_),
                 special() ? kSpecialQuerySet : kQuerySet);
  url_.fragment_start_ = static_cast<uint32_t>(out_.size());
  p_ = end;
  if (p_ < n) {
    ++p_;
    fragment();
  }
}

// Fragment state, just past the '#'.
void Parser::fragment() {
  // Callers have to set `fragment_start_` to the position of this '#' first, since nothing here
  // records it. An empty fragment still writes the '#', though hash() reports it as empty.
  out_ += '#';
  append_encoded(out_, in_.substr(p_), kFragmentSet);
  p_ = in_.size();
}

// ---- Entry points -----------------------------------------------------

namespace {

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

ParseResult parse_limited(std::string_view input, const Url* base,
                          size_t max_href) {
  while (!input.empty() && is_c0_or_space(input.front()))
    input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  // Filled only if there is something to remove. It has to live until the parse is done, because
  // `input` and the parser then view it.
  std::string cleaned;
  const auto has = [input](char c) {
    return std::memchr(input.data(), c, input.size()) != nullptr;
  };
  // The emptiness test comes first so that memchr() is not handed the null pointer an empty view
  // may hold.
  if (!input.empty() && (has('\t') || has('\n') || has('\r'))) {
    cleaned.reserve(input.size());
    for (char c : input)
      if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    input = cleaned;
  }
  Parser parser(input, base);
  if (auto error = parser.run()) return *error;
  // Offsets in a finished URL lie within the href, so checking its length covers them all.
  if (parser.url().href().size() > max_href) return ParseError::kTooLong;
  return std::move(parser.url());
}

}  // namespace

ParseResult parse(std::string_view input, const Url* base) {
  return parse_limited(input, base, std::numeric_limits<uint32_t>::max());
}

ParseResult parse_with_limit_for_testing(std::string_view input,
                                         const Url* base, size_t max_href) {
  return parse_limited(
      input, base,
      std::min<size_t>(max_href, std::numeric_limits<uint32_t>::max()));
}

std::string_view message(ParseError error) {
  switch (error) {
  case ParseError::kRelativeWithoutBase:
    return "relative URL without a base";
  case ParseError::kEmptyHost:
    return "empty host";
  case ParseError::kInvalidDomain:
    return "invalid international domain name";
  case ParseError::kInvalidPort:
    return "invalid port number";
  case ParseError::kInvalidIpv4:
    return "invalid IPv4 address";
  case ParseError::kInvalidIpv6:
    return "invalid IPv6 address";
  case ParseError::kInvalidDomainCharacter:
    return "invalid domain character";
  case ParseError::kTooLong:
    return "URLs more than 4 GB are not supported";
  }
  return "invalid URL";
}

// ---- Getters ------------------------------------------------------------

namespace {
// Needs `begin` <= `end`, or the length wraps and the rest of the string is returned. The result
// views `s`, so what the getters hand out lasts only while the Url is alive and unchanged.
std::string_view slice(const std::string& s, size_t begin, size_t end) {
  return std::string_view(s).substr(begin, end - begin);
}
}  // namespace

std::string_view Url::protocol() const {
  return slice(href_, 0, href_.empty() ? 0 : scheme_end_ + 1);
}
std::string_view Url::scheme() const { return slice(href_, 0, scheme_end_); }

std::string_view Url::username() const {
  // Without a host no "//" was written, and the start used below, three past the scheme, would lie
  // beyond `username_end_`.
  if (host_type_ == HostType::kNone) return {};
  return slice(href_, scheme_end_ + 3, username_end_);
}

std::string_view Url::password() const {
  // Without credentials `host_start_` equals `username_end_`, and with a username alone it is one
  // more, for the '@'. A wider gap that starts with ':' holds a password, which ends just before
  // the '@'.
  if (host_start_ > username_end_ + 1 && href_[username_end_] == ':')
    return slice(href_, username_end_ + 1, host_start_ - 1);
  return {};
}

std::string_view Url::host() const {
  return slice(href_, host_start_, port_end_);
}
std::string_view Url::hostname() const {
  return slice(href_, host_start_, host_end_);
}
std::string_view Url::port() const {
  if (port_end_ == host_end_) return {};
  return slice(href_, host_end_ + 1, port_end_);
}
std::string_view Url::pathname() const {
  return slice(href_, path_start_, query_start_);
}
std::string_view Url::search() const {
  // A length of 1 is a lone '?', which stays in the href but is reported like no query at all.
  if (fragment_start_ - query_start_ <= 1) return {};
  return slice(href_, query_start_, fragment_start_);
}
std::string_view Url::hash() const {
  if (href_.size() - fragment_start_ <= 1) return {};
  return slice(href_, fragment_start_, href_.size());
}

std::optional<uint16_t> Url::port_number() const {
  // A negative value stands for no port. authority() sets the field only for a port that differs
  // from the scheme's default.
  if (port_ < 0) return std::nullopt;
  return static_cast<uint16_t>(port_);
}
bool Url::has_host() const { return host_type_ != HostType::kNone; }
bool Url::is_special() const { return special(scheme_type_); }
bool Url::has_opaque_path() const { return opaque_path_; }
bool Url::is_http_or_https() const {
  return scheme_type_ == kHttp || scheme_type_ == kHttps;
}

namespace {

// A tuple origin's parts, or an opaque origin.
struct Origin {
  // Opaque by default, so returning `{}` is enough for each failure in origin_of().
  bool opaque = true;
  std::string_view scheme, host, port;
};

// `inner` keeps a blob URL's inner URL alive while the result views it.
Origin origin_of(const Url& url, std::optional<ParseResult>& inner) {
  const Url* source = &url;
  // A blob URL takes the origin of the URL in its path, provided that this parses and is http or
  // https. There is only one level: a blob inside a blob fails the scheme test and is opaque.
  if (url.scheme() == "blob") {
    inner.emplace(parse(url.pathname()));
    if (!inner->ok()) return {};
    source = &inner->value();
    if (!source->is_http_or_https()) return {};
  }
  if (!source->is_special() || source->scheme() == "file") return {};
  return {false, source->scheme(), source->hostname(), source->port()};
}

}  // namespace

std::string Url::origin() const {
  std::optional<ParseResult> inner;
  const Origin o = origin_of(*this, inner);
  if (o.opaque) return "null";
  std::string out;
  out.reserve(o.scheme.size() + o.host.size() + o.port.size() + 4);
  out.append(o.scheme).append("://").append(o.host);
  if (!o.port.empty()) out.append(":").append(o.port);
  return out;
}

bool same_origin(const Url& a, const Url& b) {
  // Both results are in use at once and each may view its own inner URL, so one shared holder
  // would not do.
  std::optional<ParseResult> inner_a, inner_b;
  const Origin x = origin_of(a, inner_a);
  const Origin y = origin_of(b, inner_b);
  // An opaque origin matches nothing, not even itself, so comparing a file URL with itself gives
  // false. Ports can be compared as text because the parser drops default ports and leading zeros.
  return !x.opaque && !y.opaque && x.scheme == y.scheme && x.host == y.host &&
         x.port == y.port;
}

}  // namespace nuve::url
