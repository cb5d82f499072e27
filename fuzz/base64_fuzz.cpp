// Fuzzes the strict Base64 decoder, and the encoder on the same bytes.
//
// Properties:
// - decode() either throws a kBadBase64 failure or returns bytes, and it accepts
//   exactly the texts of the grammar below (checked by an independent
//   recogniser);
// - an accepted text is the canonical encoding of its bytes, except that the
//   last data character may carry non-zero leftover bits, and a text that
//   ends on a whole group may be followed by any number of "=";
// - decode(encode(bytes)) gives the bytes back, for any bytes;
// - a Decoder fed the text in pieces (of a size taken from the input) gives
//   the same bytes or the same message as decode().
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "fuzz_check.h"
#include "ombrix/base64.h"
#include "ombrix/failure.h"

namespace {

using ombrix_base_64::decode;
using ombrix_base_64::encode;

bool is_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '/';
}

int value_of(char c) { return ombrix_base_64::table_a2b_base64[static_cast<unsigned char>(c)]; }

// The texts the decoder must accept: empty, or not starting with "=", made of
// groups of four alphabet characters, then either two characters and "==",
// three characters and "=", or any number of "=".
bool is_accepted(const std::string& text) {
  if (text.empty()) return true;
  if (text[0] == '=') return false;
  size_t data = 0;
  while (data < text.size() && is_alphabet(text[data])) ++data;
  size_t pads = text.size() - data;
  for (size_t i = data; i < text.size(); ++i) {
    if (text[i] != '=') return false;
  }
  switch (data % 4) {
    case 0: return true;
    case 2: return pads == 2;
    case 3: return pads == 1;
    default: return false;
  }
}

std::string strip_pads(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

void check_accepted(const std::string& text, const std::string& bytes) {
  const std::string canonical = encode(bytes);
  FUZZ_CHECK(decode(canonical) == bytes);

  const std::string data = strip_pads(text);
  const std::string canonical_data = strip_pads(canonical);
  FUZZ_CHECK(data.size() == canonical_data.size());
  FUZZ_CHECK(data.size() == (bytes.size() * 4 + 2) / 3);
  if (data.empty()) return;

  const size_t last = data.size() - 1;
  FUZZ_CHECK(data.compare(0, last, canonical_data, 0, last) == 0);
  // Only the bits that make up whole bytes have to agree in the last character.
  const int kept_bits = bytes.size() % 3 == 1 ? 0x30 : bytes.size() % 3 == 2 ? 0x3c : 0x3f;
  FUZZ_CHECK((value_of(data[last]) & kept_bits) == value_of(canonical_data[last]));
  FUZZ_CHECK((value_of(canonical_data[last]) & ~kept_bits) == 0);

  const size_t pads = text.size() - data.size();
  if (bytes.size() % 3 != 0) FUZZ_CHECK(pads == 3 - bytes.size() % 3);
}

// Decodes `text` in pieces of `piece` characters: whether it was accepted,
// and the bytes or the message.
std::pair<bool, std::string> decode_in_pieces(const std::string& text, size_t piece) {
  std::string out;
  try {
    ombrix_base_64::Decoder decoder(text.size());
    for (size_t at = 0; at < text.size(); at += piece) {
      const size_t count = std::min(piece, text.size() - at);
      std::string bytes(ombrix_base_64::decoded_room(count), '\0');
      bytes.resize(decoder.add(reinterpret_cast<const unsigned char*>(text.data() + at), count,
                               reinterpret_cast<unsigned char*>(&bytes[0])));
      out += bytes;
    }
    FUZZ_CHECK(decoder.finish() == out.size());
    return {true, out};
  } catch (const ombrix_base_64::Base64DecodeError& error) {
    return {false, error.what()};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  bool accepted = true;
  std::string bytes;
  try {
    bytes = decode(input);
  } catch (const ombrix_base_64::Base64DecodeError& error) {
    accepted = false;
    FUZZ_CHECK(error.what()[0] != '\0');
  }
  FUZZ_CHECK(accepted == is_accepted(input));
  if (accepted) check_accepted(input, bytes);

  std::string message;
  if (!accepted) {
    try {
      decode(input);
    } catch (const ombrix_base_64::Base64DecodeError& error) {
      message = error.what();
    }
  }
  const size_t piece = size == 0 ? 1 : 1 + data[0] % 40;
  const std::pair<bool, std::string> pieces = decode_in_pieces(input, piece);
  FUZZ_CHECK(pieces.first == accepted);
  FUZZ_CHECK(pieces.second == (accepted ? bytes : message));

  // The same input as raw bytes: encoding always decodes back.
  const std::string encoded = encode(input);
  FUZZ_CHECK(encoded.size() == (input.size() + 2) / 3 * 4);
  FUZZ_CHECK(decode(encoded) == input);
  return 0;
}
