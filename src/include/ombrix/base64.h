#ifndef OMBRIX_BASE64_H
#define OMBRIX_BASE64_H

#include <stdexcept>
#include <string>

// Standard padded Base64 (RFC 4648, section 4), strict on input.
namespace ombrix_base_64 {

extern const char BASE64_PAD;                // '='
extern const char table_b2a_base64[65];      // the alphabet in value order, NUL-terminated
extern const char table_a2b_base64[256];     // byte -> 6-bit value, 64 for a non-alphabet byte

// Thrown by decode(); what() names the fault exactly.
class Base64DecodeError : public std::runtime_error {
 public:
  explicit Base64DecodeError(const std::string& message);
  ~Base64DecodeError() override;
};

// Returns the padded Base64 text of any bytes. Never throws.
std::string encode(std::string decoded);

// Returns the bytes that `encoded` stands for. Accepts only padded text of the
// 64 alphabet characters and '='; throws Base64DecodeError otherwise.
std::string decode(std::string encoded);

}  // namespace ombrix_base_64

#endif
