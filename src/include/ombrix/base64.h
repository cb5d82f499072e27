#ifndef OMBRIX_BASE64_H
#define OMBRIX_BASE64_H

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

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

// Base64 text in a buffer of its own. Encoding writes every character once,
// where a std::string would first be filled with zeros: the texts of sealed
// documents run to tens of megabytes.
struct EncodedText {
  std::string_view view() const { return {chars.get(), size}; }

  std::unique_ptr<char[]> chars;
  std::size_t size = 0;
};

// Returns the padded Base64 text of any bytes. Never throws.
std::string encode(std::string decoded);

// The length of the padded Base64 text of `size` bytes.
std::size_t encoded_size(std::size_t size);

// Writes the padded Base64 text of the `size` bytes at `in` to `out`, which
// has room for encoded_size(size) characters; for callers that own the
// buffer the text goes to. Never throws.
void encode_to(const unsigned char* in, std::size_t size, char* out);

// Returns the bytes that `encoded` stands for. Accepts only padded text of the
// 64 alphabet characters and '='; throws Base64DecodeError otherwise.
std::string decode(std::string encoded);

}  // namespace ombrix_base_64

#endif
