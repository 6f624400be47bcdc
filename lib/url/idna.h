#ifndef NUVE_URL_IDNA_H_
#define NUVE_URL_IDNA_H_

#include <string>
#include <string_view>

namespace nuve::url::internal {

// UTS #46 ToASCII of `domain` (valid UTF-8) with the URL Standard's options:
// CheckHyphens, UseSTD3ASCIIRules, Transitional_Processing and
// VerifyDnsLength false; CheckBidi and CheckJoiners true. Appends the result
// to `out` and returns true, or returns false (leaving `out` as it was) when
// processing records an error or `domain` is longer than 16 KiB.
bool domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace nuve::url::internal

#endif  // NUVE_URL_IDNA_H_
