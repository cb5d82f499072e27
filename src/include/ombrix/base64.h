#ifndef OMBRIX_BASE64_H
#define OMBRIX_BASE64_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// Standard padded Base64 (RFC 4648, section 4), strict on input.
namespace ombrix_base_64 {

// The one error of the codec: a text that decoding refuses; what() names
// the fault.
class Base64DecodeError : public std::runtime_error {
 public:
  explicit Base64DecodeError(const std::string& message);
  ~Base64DecodeError() override;
};

extern const char BASE64_PAD;                // '='
extern const char table_b2a_base64[65];      // the alphabet in value order, NUL-terminated
extern const char table_a2b_base64[256];     // byte -> 6-bit value, 64 for a non-alphabet byte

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

// Decodes a text that arrives in pieces, such as one copied piece by piece
// out of a place the core cannot point into, so that each piece is decoded
// while it is still in the processor's caches. Accepts exactly what decode()
// accepts and throws the same failure at the same character.
class Decoder {
 public:
  // `text_size` is the length of the whole text.
  explicit Decoder(std::size_t text_size);

  // Decodes the next `count` characters to `out`, which has room for
  // decoded_room(count) bytes and may be `chars` itself (each byte lands
  // behind the characters it comes from); returns the number of bytes
  // written. Every piece but the last should be a multiple of 16 characters
  // long, or the rest goes the slow way.
  std::size_t add(const unsigned char* chars, std::size_t count, unsigned char* out);

  // Checks the end of the text and returns the number of bytes written in
  // all.
  std::size_t finish() const;

 private:
  std::size_t add_whole_groups(const unsigned char* chars, std::size_t count);
  void add_character(unsigned char c, std::size_t position);
  void put_group(std::uint32_t bits);
  void put_byte(unsigned char byte);

  std::size_t text_size_;
  unsigned char* out_ = nullptr;  // during add()
  std::size_t position_ = 0;
  std::size_t written_ = 0;
  // Every group so far held four alphabet characters.
  bool whole_groups_ = true;
  // The state of the character-by-character loop that reads the end.
  // The state of the one-pass decoding, by the algorithm's own names.
  struct State {
    int quad_pos = 0;          // the position in the current group of four
    unsigned char leftchar = 0;  // the bits carried to the next byte
    int pads = 0;              // pads since the last data character
    bool padding_started = false;
  } state_;
  bool finished_ = false;
};

// The room Decoder::add() needs for a piece of `count` characters.
std::size_t decoded_room(std::size_t count);

// Returns the bytes that `encoded` stands for. Accepts only padded text of the
// 64 alphabet characters and '='; otherwise throws Base64DecodeError, whose
// what() names the fault exactly.
std::string decode(std::string encoded);

}  // namespace ombrix_base_64

#endif
