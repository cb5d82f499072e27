#include "ombrix/base64.h"

#include <array>
#include <cstdint>
#include <sstream>

namespace ombrix_base_64 {

const char BASE64_PAD = '=';

const char table_b2a_base64[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 64 marks a byte outside the alphabet. The pad's entry is 0 but is never
// read: the decoder handles '=' before it consults the table.
const char table_a2b_base64[256] = {
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 62, 64, 64, 64, 63,
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 64, 64, 64,  0, 64, 64,
    64,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 64, 64, 64, 64, 64,
    64, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
};

Base64DecodeError::Base64DecodeError(const std::string& message)
    : std::runtime_error(message) {}

Base64DecodeError::~Base64DecodeError() = default;

namespace {

// table_a2b_base64 with the pad marked as outside the alphabet too, for the
// decoder's loop over whole groups, where a pad ends the loop like any other
// character that is no alphabet character.
const std::array<unsigned char, 256> kGroupValues = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c == BASE64_PAD ? 64 : static_cast<unsigned char>(table_a2b_base64[c]);
  }
  return table;
}();

// Builds the message for a final group holding a single data character;
// `data_chars` is the number of data characters read.
std::string count_message(std::size_t data_chars) {
  std::ostringstream message;
  message << "Invalid base64-encoded string: number of data characters ";
  message << "(" << data_chars << ") ";
  message << "cannot be 1 more than a multiple of 4";
  return message.str();
}

}  // namespace

std::string encode(std::string decoded) {
  std::string encoded;
  if (decoded.empty()) return encoded;
  const std::size_t size = decoded.size();
  // Written through a pointer, three bytes to four characters at a time:
  // sealed documents run to tens of megabytes.
  encoded.resize((size + 2) / 3 * 4);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(decoded.data());
  char* out = &encoded[0];
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) |
                                in[i + 2];
    *out++ = table_b2a_base64[(group >> 18) & 0x3f];
    *out++ = table_b2a_base64[(group >> 12) & 0x3f];
    *out++ = table_b2a_base64[(group >> 6) & 0x3f];
    *out++ = table_b2a_base64[group & 0x3f];
  }
  if (size - i == 1) {
    *out++ = table_b2a_base64[in[i] >> 2];
    *out++ = table_b2a_base64[(in[i] & 0x3) << 4];
    *out++ = BASE64_PAD;
    *out++ = BASE64_PAD;
  } else if (size - i == 2) {
    *out++ = table_b2a_base64[in[i] >> 2];
    *out++ = table_b2a_base64[((in[i] & 0x3) << 4) | (in[i + 1] >> 4)];
    *out++ = table_b2a_base64[(in[i + 1] & 0xf) << 2];
    *out++ = BASE64_PAD;
  }
  return encoded;
}

std::string decode(std::string encoded) {
  if (encoded.empty()) return encoded;
  if (encoded[0] == BASE64_PAD) {
    throw Base64DecodeError("Leading padding not allowed");
  }
  const std::size_t length = encoded.size();

  // Decoded in place: every byte is written behind the characters it comes
  // from, so the text's own buffer takes the result and a text of tens of
  // megabytes needs no second one. The buffer stays a quarter longer than
  // the result, which leaves the JSON parser the room it wants after a
  // decoded sealed document that is opened and parsed in place.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&encoded[0]);
  std::size_t written = 0;

  // Whole groups of four alphabet characters, which is all of a text but
  // its last group, are decoded a group at a time; the loop below takes
  // over at the first group holding anything else and at the end, in the
  // state it has at the start of a group.
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const unsigned char a = kGroupValues[bytes[i]];
    const unsigned char b = kGroupValues[bytes[i + 1]];
    const unsigned char c = kGroupValues[bytes[i + 2]];
    const unsigned char d = kGroupValues[bytes[i + 3]];
    if ((a | b | c | d) >= 64) break;
    bytes[written++] = static_cast<unsigned char>((a << 2) | (b >> 4));
    bytes[written++] = static_cast<unsigned char>((b << 4) | (c >> 2));
    bytes[written++] = static_cast<unsigned char>((c << 6) | d);
  }

  int quad_pos = 0;
  unsigned char leftchar = 0;
  int pads = 0;
  bool padding_started = false;

  for (; i < length; ++i) {
    const unsigned char c = bytes[i];

    if (c == static_cast<unsigned char>(BASE64_PAD)) {
      padding_started = true;
      if (quad_pos >= 2) {
        ++pads;
        if (quad_pos + pads >= 4) {
          if (i + 1 < length) {
            throw Base64DecodeError("Excess data after padding");
          }
          encoded.resize(written);
          return encoded;
        }
      }
      continue;
    }

    const unsigned char value = static_cast<unsigned char>(table_a2b_base64[c]);
    if (value >= 64) {
      throw Base64DecodeError("Only base64 data is allowed");
    }
    if (padding_started) {
      throw Base64DecodeError("Discontinuous padding not allowed");
    }
    pads = 0;

    switch (quad_pos) {
      case 0:
        leftchar = value;
        quad_pos = 1;
        break;
      case 1:
        bytes[written++] = static_cast<unsigned char>((leftchar << 2) | (value >> 4));
        leftchar = value & 0x0f;
        quad_pos = 2;
        break;
      case 2:
        bytes[written++] = static_cast<unsigned char>((leftchar << 4) | (value >> 2));
        leftchar = value & 0x03;
        quad_pos = 3;
        break;
      default:
        bytes[written++] = static_cast<unsigned char>((leftchar << 6) | value);
        leftchar = 0;
        quad_pos = 0;
        break;
    }
  }

  if (quad_pos == 1) {
    throw Base64DecodeError(count_message(written / 3 * 4 + 1));
  }
  if (quad_pos != 0) {
    throw Base64DecodeError("Incorrect padding");
  }
  encoded.resize(written);
  return encoded;
}

}  // namespace ombrix_base_64
