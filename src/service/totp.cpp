/*
 * Turns the text of a one-time-code secret into the code for a given moment. totp_code takes the
 * text through parse_totp, which accepts either an otpauth URI or a bare Base32 secret, and hands
 * the resulting key and settings to hotp with the number of the current period as counter. Text
 * that cannot be used ends in a Failure of kind kInvalidTotp, while trouble inside OpenSSL ends in
 * kInternal. The key, the decoded URI values and the working buffers of the computation are kept
 * in wiped memory or wiped by hand.
 */
#include "ombrix/service/totp.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstdio>

#include "ombrix/failure.h"

namespace ombrix_service {

namespace {

using ombrix_core::Failure;
using ombrix_core::FailureKind;

// Being noreturn, it lets algorithm_of end without a return value and lets checks go on as if the
// bad case were gone.
[[noreturn]] void invalid(const char* message) {
  throw Failure(FailureKind::kInvalidTotp, message);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded, so `lower_case` must hold no capital letters. Folding covers A to Z
// alone, whatever the locale.
bool equals_ignoring_case(std::string_view text, std::string_view lower_case) {
  if (text.size() != lower_case.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != lower_case[i]) return false;
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The value of a Base32 character, or -1.
int base32_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A query value with its %XX escapes decoded, kept in wiped memory (the
// secret is one).
ombrix_core::SecretString percent_decoded(std::string_view text) {
  ombrix_core::SecretString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%41" gives 4 * 16 + 1 = 65, the letter A, while "%4"
    // at the end leaves -1 here and is refused.
    const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high < 0 || low < 0) invalid("The one-time-code URI holds a malformed % escape");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// A decimal number from `min` to `max`, digits only.
uint32_t number(std::string_view text, uint32_t min, uint32_t max, const char* message) {
  // Ten digits hold every uint32_t and stay far below the limit of the 64-bit sum, so the range
  // check below sees the true value. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) invalid(message);
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') invalid(message);
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value < min || value > max) invalid(message);
  return static_cast<uint32_t>(value);
}

TotpAlgorithm algorithm_of(std::string_view name) {
  if (equals_ignoring_case(name, "sha1")) return TotpAlgorithm::kSha1;
  if (equals_ignoring_case(name, "sha256")) return TotpAlgorithm::kSha256;
  if (equals_ignoring_case(name, "sha512")) return TotpAlgorithm::kSha512;
  invalid("The one-time-code algorithm must be SHA1, SHA256 or SHA512");
}

const char* digest_name(TotpAlgorithm algorithm) {
  switch (algorithm) {
    case TotpAlgorithm::kSha1:
      return "SHA1";
    case TotpAlgorithm::kSha256:
      return "SHA256";
    case TotpAlgorithm::kSha512:
      return "SHA512";
  }
  return "SHA1";
}

// OpenSSL's algorithms in a library context of our own: it reads no
// configuration file of the machine (which could ask for providers that a
// static copy cannot load) and shares nothing with another OpenSSL in the
// host process.
OSSL_LIB_CTX* crypto_context() {
  // Made once, at the first call, and kept for the life of the process. A failed start is
  // remembered too: later calls throw again and do not retry.
  static OSSL_LIB_CTX* const context = OSSL_LIB_CTX_new();
  if (context == nullptr) throw Failure(FailureKind::kInternal, "OpenSSL could not start");
  return context;
}

TotpParameters parse_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "otpauth://";
  // parse_totp has matched the scheme already, so the text is at least this long.
  std::string_view rest = uri.substr(kScheme.size());
  rest = rest.substr(0, rest.find('#'));
  // The type ends at the label's slash, or at the query when a writer left
  // the label out.
  const size_t type_end = rest.find_first_of("/?");
  if (!equals_ignoring_case(rest.substr(0, type_end), "totp")) {
    invalid("The one-time-code URI must be of type totp");
  }
  const size_t query = rest.find('?');
  rest = query == std::string_view::npos ? std::string_view() : rest.substr(query + 1);

  TotpParameters parameters;
  bool seen[4] = {false, false, false, false};  // secret, algorithm, digits, period
  while (!rest.empty()) {
    const size_t end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    // Keys are compared as written, without decoding % escapes. A key with no equals sign gets an
    // empty value, which the parsers of all four known parameters refuse.
    const std::string_view key = pair.substr(0, equals);
    const std::string_view raw = equals == std::string_view::npos ? std::string_view()
                                                                  : pair.substr(equals + 1);
    int which = -1;
    if (equals_ignoring_case(key, "secret")) which = 0;
    if (equals_ignoring_case(key, "algorithm")) which = 1;
    if (equals_ignoring_case(key, "digits")) which = 2;
    if (equals_ignoring_case(key, "period")) which = 3;
    if (which < 0) continue;  // issuer, image and the like
    // Refused, as readers that take the first value and readers that take the last would show
    // different codes.
    if (seen[which]) invalid("A one-time-code URI parameter is given twice");
    seen[which] = true;
    const ombrix_core::SecretString value = percent_decoded(raw);
    switch (which) {
      case 0:
        parameters.key = decode_base32(value);
        break;
      case 1:
        parameters.algorithm = algorithm_of(value);
        break;
      case 2:
        parameters.digits = static_cast<int>(number(value, 6, 8, "The one-time-code digits must be 6, 7 or 8"));
        break;
      case 3:
        parameters.period =
            number(value, 1, UINT32_MAX, "The one-time-code period must be a whole number of seconds, at least 1");
        break;
    }
  }
  if (!seen[0]) invalid("The one-time-code URI has no secret");
  return parameters;
}

}  // namespace

// Collects five bits per character and emits a byte whenever eight are there. For "MZXW6", M is 12
// and Z is 25, so the buffer holds 12 * 32 + 25 = 409 in ten bits; 409 >> 2 is 102, the letter f,
// and two bits wait for the next character. The whole text gives "foo". White space is skipped
// wherever it stands, and either letter case is taken.
ombrix_core::SecretString decode_base32(std::string_view text) {
  ombrix_core::SecretString out;
  // Room for every byte the text can yield, so the secret is not moved while it grows.
  out.reserve(text.size() * 5 / 8 + 1);
  uint32_t buffer = 0;
  int bits = 0;
  size_t characters = 0;
  size_t padding = 0;
  for (const char c : text) {
    if (is_space(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = base32_value(c);
    // Once padding has begun, only more padding or white space may follow. The buffer holds bits
    // of the secret and is wiped before the throw leaves the function.
    if (value < 0 || padding > 0) {
      sodium_memzero(&buffer, sizeof buffer);
      invalid("The one-time-code secret is not Base32");
    }
    ++characters;
    // At most 7 bits wait here, so 12 are in use after the shift. Bits already emitted drift
    // upwards, and the 0xff mask below keeps them out of the next byte.
    buffer = (buffer << 5) | static_cast<uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  sodium_memzero(&buffer, sizeof buffer);
  // A group of 8 characters holds 5 bytes; 1, 3 or 6 characters end no byte.
  static const int kPadding[8] = {0, -1, 6, -1, 4, 3, -1, 1};
  // Five characters past the last full group need three padding signs, and a full group needs
  // none. Padding may be left out entirely, but if present it must have the exact length.
  const int expected = kPadding[characters % 8];
  if (characters == 0 || expected < 0 ||
      (padding != 0 && padding != static_cast<size_t>(expected))) {
    invalid("The one-time-code secret is not Base32 of a whole number of bytes");
  }
  return out;
}

TotpParameters parse_totp(std::string_view text) {
  text = trimmed(text);
  constexpr std::string_view kScheme = "otpauth://";
  if (text.size() >= kScheme.size() && equals_ignoring_case(text.substr(0, kScheme.size()), kScheme)) {
    return parse_uri(text);
  }
  // A colon is no Base32 character, so this text was meant as a URI and gets the more helpful
  // message.
  if (text.find(':') != std::string_view::npos) invalid("The one-time-code URI must begin otpauth://");
  // A bare secret carries no settings: algorithm, digits and period stay as TotpParameters sets
  // them.
  TotpParameters parameters;
  parameters.key = decode_base32(text);
  return parameters;
}

std::string hotp(const ombrix_core::SecretString& key, TotpAlgorithm algorithm, uint64_t counter,
                 int digits) {
  unsigned char message[8];
  // The counter is hashed as eight bytes, highest first: counter 1 becomes seven zero bytes and a
  // 1.
  for (int i = 7; i >= 0; --i) {
    message[i] = static_cast<unsigned char>(counter & 0xff);
    counter >>= 8;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t size = 0;
  // The offset taken from the last byte is at most 15 and four bytes are read from there, up to
  // index 18. Requiring 20 bytes keeps that read inside the MAC.
  if (EVP_Q_mac(crypto_context(), "HMAC", nullptr, digest_name(algorithm), nullptr, key.data(),
                key.size(), message, sizeof message, mac, sizeof mac, &size) == nullptr ||
      size < 20) {
    sodium_memzero(mac, sizeof mac);
    throw Failure(FailureKind::kInternal, "The one-time code could not be computed");
  }
  // Dynamic truncation (RFC 4226, 5.3).
  const unsigned offset = mac[size - 1] & 0x0f;
  // The mask clears the top bit, which leaves a 31-bit number that reads the same signed or
  // unsigned.
  uint32_t binary = (static_cast<uint32_t>(mac[offset] & 0x7f) << 24) |
                    (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                    (static_cast<uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  sodium_memzero(mac, sizeof mac);
  // Six digits give 1000000. The power must fit 32 bits, so `digits` may not exceed 9; parse_uri
  // admits 6 to 8.
  uint32_t modulus = 1;
  for (int i = 0; i < digits; ++i) modulus *= 10;
  char code[16];
  // Leading zeros are part of the code: 42 with six digits is "000042".
  std::snprintf(code, sizeof code, "%0*u", digits, binary % modulus);
  sodium_memzero(&binary, sizeof binary);
  return code;
}

// With a period of 30 seconds and at_ms 59000, the counter is 59000 / 30000 = 1 and the code lasts
// 30000 - 29000 = 1000 ms more. On an exact boundary the full period remains, so expires_in_ms is
// never 0.
TotpCode totp_code(std::string_view text, uint64_t at_ms) {
  const TotpParameters parameters = parse_totp(text);
  // Widened before multiplying, since a period near the top of uint32_t would overflow 32 bits in
  // milliseconds.
  const uint64_t period_ms = uint64_t{parameters.period} * 1000;
  TotpCode code;
  code.code = hotp(parameters.key, parameters.algorithm, at_ms / period_ms, parameters.digits);
  code.period = parameters.period;
  code.expires_in_ms = period_ms - at_ms % period_ms;
  return code;
}

}  // namespace ombrix_service
