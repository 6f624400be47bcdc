#include "url/idna.h"

#include <unicode/uidna.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The only file that talks to ICU.

namespace nuve::url::internal {
namespace {

// Errors that the options above switch off: ICU always reports them, the
// URL Standard asks to ignore them (CheckHyphens=false,
// VerifyDnsLength=false).
constexpr uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU's time grows with the square of the name's length when many labels
// change (each rewritten label shifts the rest of the buffer), and a label
// costs up to its length squared in Punycode. A name DNS can carry has at
// most 253 octets; this bound, far above it, keeps one parse of a
// pathological host in the low milliseconds.
constexpr size_t kMaxDomainBytes = 16 * 1024;

const UIDNA* uts46() {
  // Immutable once built, so one instance serves every thread.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                      UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    if (U_FAILURE(status) || made == nullptr) {
      // Without ICU's data no domain can be checked; that is a broken
      // installation, not bad input.
      std::fprintf(stderr, "nuve url: uidna_openUTS46 failed: %s\n",
                   u_errorName(status));
      std::abort();
    }
    return made;
  }();
  return idna;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' &&
         (label[1] | 0x20) == 'n' && label[2] == '-' && label[3] == '-';
}

// UTS #46 (from Unicode 15.1) forbids a label that still begins with "xn--"
// after decoding when CheckHyphens is false; ICU 72 files that under the
// hyphen errors we ignore, so it is checked here on the Unicode form.
bool has_decoded_ace_label(std::string_view ascii) {
  size_t start = 0;
  while (start <= ascii.size()) {
    size_t dot = ascii.find('.', start);
    if (dot == std::string_view::npos) dot = ascii.size();
    std::string_view label = ascii.substr(start, dot - start);
    // Punycode keeps the ASCII letters first and in order, so a label that
    // decodes to "xn--..." is spelled "xn--xn--..."; only those need decoding.
    if (starts_with_ace_prefix(label) &&
        starts_with_ace_prefix(label.substr(4))) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      std::string decoded(label.size() * 4 + 16, '\0');
      int32_t length = uidna_labelToUnicodeUTF8(
          uts46(), label.data(), static_cast<int32_t>(label.size()),
          decoded.data(), static_cast<int32_t>(decoded.size()), &info, &status);
      if (U_SUCCESS(status) && length >= 4 &&
          starts_with_ace_prefix({decoded.data(), 4}))
        return true;
    }
    start = dot + 1;
  }
  return false;
}

}  // namespace

bool domain_to_ascii(std::string_view domain, std::string& out) {
  if (domain.size() > kMaxDomainBytes) return false;
  const size_t old_size = out.size();
  // ToASCII output is mostly shorter than four times the UTF-8 input; ICU
  // tells the exact size when it is not.
  int32_t capacity = static_cast<int32_t>(domain.size()) * 4 + 64;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(old_size + static_cast<size_t>(capacity));
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(
        uts46(), domain.data(), static_cast<int32_t>(domain.size()),
        out.data() + old_size, capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      capacity = length;
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) break;
    out.resize(old_size + static_cast<size_t>(length));
    std::string_view ascii(out.data() + old_size, static_cast<size_t>(length));
    if (has_decoded_ace_label(ascii)) break;
    return true;
  }
  out.resize(old_size);
  return false;
}

}  // namespace nuve::url::internal
