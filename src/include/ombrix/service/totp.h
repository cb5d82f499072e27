#ifndef OMBRIX_SERVICE_TOTP_H
#define OMBRIX_SERVICE_TOTP_H

#include <cstdint>
#include <string>
#include <string_view>

#include "ombrix/secret.h"

// One-time codes (HOTP, RFC 4226; TOTP, RFC 6238) from the secret an entry
// keeps: an otpauth://totp/ URI or a bare Base32 secret. The HMAC is
// OpenSSL's, in a library context of the module's own; the decoded secret
// lives only in wiped memory. A secret or URI that cannot be read throws an
// ombrix_core::Failure of kind kInvalidTotp.
namespace ombrix_service {

enum class TotpAlgorithm { kSha1, kSha256, kSha512 };

struct TotpParameters {
  ombrix_core::SecretString key;  // the decoded secret
  TotpAlgorithm algorithm = TotpAlgorithm::kSha1;
  int digits = 6;            // 6 to 8
  uint32_t period = 30;      // seconds
};

// RFC 4648 Base32, read leniently as authenticator apps write it: letters of
// either case, spaces anywhere, padding optional (but only at the end and
// never more than a group's). Leftover bits of the last character are
// ignored. An empty secret, another character or an impossible length is
// refused.
ombrix_core::SecretString decode_base32(std::string_view text);

// An otpauth://totp/LABEL?secret=...&algorithm=...&digits=...&period=...
// URI (the scheme and the type in any case, parameter values
// percent-decoded, parameters other than these four ignored, none of them
// twice) or a bare Base32 secret with the defaults SHA1, 6 digits, 30 s.
TotpParameters parse_totp(std::string_view text);

// The HOTP value of `counter`: `digits` decimal digits, leading zeros kept.
std::string hotp(const ombrix_core::SecretString& key, TotpAlgorithm algorithm, uint64_t counter,
                 int digits);

struct TotpCode {
  std::string code;
  uint32_t period = 30;
  uint64_t expires_in_ms = 0;  // until the next period begins
};

// The code of `text` (as parse_totp reads it) at `at_ms` milliseconds since
// the Unix epoch.
TotpCode totp_code(std::string_view text, uint64_t at_ms);

}  // namespace ombrix_service

#endif
