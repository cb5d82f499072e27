#include "ombrix/base64.h"

#include "base64_blocks.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <utility>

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

namespace {

// The failure of a text the decoder refuses; `message` names the fault.
[[noreturn]] void refuse(const std::string& message) { throw Base64DecodeError(message); }

// For decoding four characters with four lookups and one test: the value of
// a character placed where it goes in the group's 24 bits, for each of the
// four places; kNotInGroup (above the 24 bits) for a character that is no
// alphabet character, the pad included, which ends the loop over whole
// groups.
constexpr std::uint32_t kNotInGroup = 1u << 24;

using PlacedValues = std::array<std::uint32_t, 256>;

PlacedValues placed_values(int shift) {
  PlacedValues table{};
  for (int c = 0; c < 256; ++c) {
    const unsigned char value = static_cast<unsigned char>(table_a2b_base64[c]);
    table[c] = (c == BASE64_PAD || value >= 64) ? kNotInGroup : std::uint32_t{value} << shift;
  }
  return table;
}

const PlacedValues kFirst = placed_values(18);
const PlacedValues kSecond = placed_values(12);
const PlacedValues kThird = placed_values(6);
const PlacedValues kFourth = placed_values(0);

// The 24 bits of the group of four characters at `chars`, or a value with
// kNotInGroup set when one of them is no alphabet character.
inline std::uint32_t group_bits(const unsigned char* chars) {
  return kFirst[chars[0]] | kSecond[chars[1]] | kThird[chars[2]] | kFourth[chars[3]];
}

// The two characters of every 12-bit value, for encoding three bytes with
// two lookups. 8 KiB: it stays in the first-level cache.
using CharPair = std::array<char, 2>;
const std::array<CharPair, 4096> kPairs = [] {
  std::array<CharPair, 4096> table{};
  for (int v = 0; v < 4096; ++v) table[v] = {table_b2a_base64[v >> 6], table_b2a_base64[v & 0x3f]};
  return table;
}();

inline void put_pair(char* out, std::uint32_t twelve_bits) {
  std::memcpy(out, kPairs[twelve_bits].data(), 2);
}

// Eight bytes at `in` as one number, the first byte highest.
inline std::uint64_t load_big_endian(const unsigned char* in) {
  std::uint64_t word;
  std::memcpy(&word, in, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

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

std::size_t encoded_size(std::size_t size) { return (size + 2) / 3 * 4; }

void encode_to(const unsigned char* in, std::size_t size, char* out) {
  // Six bytes to eight characters a step, through the table of character pairs.
  std::size_t i = encode_blocks(in, size, out);
  out += i / 3 * 4;
  for (; i + 8 <= size; i += 6, out += 8) {
    const std::uint64_t word = load_big_endian(in + i);
    put_pair(out, static_cast<std::uint32_t>(word >> 52));
    put_pair(out + 2, static_cast<std::uint32_t>(word >> 40) & 0xfff);
    put_pair(out + 4, static_cast<std::uint32_t>(word >> 28) & 0xfff);
    put_pair(out + 6, static_cast<std::uint32_t>(word >> 16) & 0xfff);
  }
  for (; i + 3 <= size; i += 3, out += 4) {
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) |
                                in[i + 2];
    put_pair(out, group >> 12);
    put_pair(out + 2, group & 0xfff);
  }
  // The last one or two bytes through the one-pass accumulator.
  std::uint32_t leftchar = 0;
  int leftbits = 0;
  for (; i < size; ++i) {
    leftchar = (leftchar << 8) | in[i];
    leftbits += 8;
    while (leftbits >= 6) {
      *out++ = table_b2a_base64[(leftchar >> (leftbits - 6)) & 0x3f];
      leftbits -= 6;
    }
  }
  if (leftbits == 2) {
    *out++ = table_b2a_base64[(leftchar & 0x3) << 4];
    *out++ = BASE64_PAD;
    *out++ = BASE64_PAD;
  } else if (leftbits == 4) {
    *out++ = table_b2a_base64[(leftchar & 0xf) << 2];
    *out++ = BASE64_PAD;
  }
}

std::string encode(std::string decoded) {
  std::string encoded(encoded_size(decoded.size()), '\0');
  if (!decoded.empty()) {
    encode_to(reinterpret_cast<const unsigned char*>(decoded.data()), decoded.size(), &encoded[0]);
  }
  return encoded;
}

Decoder::Decoder(std::size_t text_size) : text_size_(text_size) {}

std::size_t Decoder::add(const unsigned char* chars, std::size_t count, unsigned char* out) {
  if (count == 0) return 0;
  out_ = out;
  const std::size_t written_before = written_;
  if (position_ == 0 && chars[0] == static_cast<unsigned char>(BASE64_PAD)) {
    refuse("Leading padding not allowed");
  }
  std::size_t i = 0;
  if (whole_groups_) {
    i = add_whole_groups(chars, count);
    // Whatever follows is the end of the text or a fault.
    whole_groups_ = i == count && count % 4 == 0;
  }
  for (; i < count; ++i) add_character(chars[i], position_ + i);
  position_ += count;
  out_ = nullptr;
  return written_ - written_before;
}

std::size_t Decoder::add_whole_groups(const unsigned char* chars, std::size_t count) {
  // Whole groups of four alphabet characters, which is all of a text but
  // its last group, go sixteen characters at a time through the vector
  // instructions, then two groups and one at a time, each group with four
  // lookups and one test; the caller takes over at the first group holding
  // anything else.
  std::size_t i = decode_blocks(chars, count, out_);
  out_ += i / 4 * 3;
  written_ += i / 4 * 3;
  for (; i + 8 <= count; i += 8) {
    const std::uint32_t first = group_bits(chars + i);
    const std::uint32_t second = group_bits(chars + i + 4);
    if ((first | second) & kNotInGroup) break;
    put_group(first);
    put_group(second);
  }
  for (; i + 4 <= count; i += 4) {
    const std::uint32_t group = group_bits(chars + i);
    if (group & kNotInGroup) break;
    put_group(group);
  }
  return i;
}

void Decoder::put_group(std::uint32_t bits) {
  put_byte(static_cast<unsigned char>(bits >> 16));
  put_byte(static_cast<unsigned char>(bits >> 8));
  put_byte(static_cast<unsigned char>(bits));
}

void Decoder::put_byte(unsigned char byte) {
  *out_++ = byte;
  ++written_;
}

void Decoder::add_character(unsigned char c, std::size_t position) {
  if (finished_) refuse("Excess data after padding");
  if (c == static_cast<unsigned char>(BASE64_PAD)) {
    state_.padding_started = true;
    if (state_.quad_pos >= 2) {
      ++state_.pads;
      if (state_.quad_pos + state_.pads >= 4) {
        if (position + 1 < text_size_) refuse("Excess data after padding");
        finished_ = true;
      }
    }
    return;
  }

  const unsigned char value = static_cast<unsigned char>(table_a2b_base64[c]);
  if (value >= 64) {
    refuse("Only base64 data is allowed");
  }
  if (state_.padding_started) {
    refuse("Discontinuous padding not allowed");
  }
  state_.pads = 0;

  switch (state_.quad_pos) {
    case 0:
      state_.leftchar = value;
      state_.quad_pos = 1;
      break;
    case 1:
      put_byte(static_cast<unsigned char>((state_.leftchar << 2) | (value >> 4)));
      state_.leftchar = value & 0x0f;
      state_.quad_pos = 2;
      break;
    case 2:
      put_byte(static_cast<unsigned char>((state_.leftchar << 4) | (value >> 2)));
      state_.leftchar = value & 0x03;
      state_.quad_pos = 3;
      break;
    default:
      put_byte(static_cast<unsigned char>((state_.leftchar << 6) | value));
      state_.leftchar = 0;
      state_.quad_pos = 0;
      break;
  }
}

std::size_t Decoder::finish() const {
  if (finished_) return written_;
  if (state_.quad_pos == 1) {
    refuse(count_message(written_ / 3 * 4 + 1));
  }
  if (state_.quad_pos != 0) {
    refuse("Incorrect padding");
  }
  return written_;
}

std::size_t decoded_room(std::size_t count) { return count / 4 * 3 + 6; }

std::string decode(std::string encoded) {
  // Decoded in place (bench/findings.md): each byte lands behind the
  // characters it comes from. The buffer stays a quarter longer than the
  // result: the JSON parser's room after a sealed document opened in place.
  std::string bin_data = std::move(encoded);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&bin_data[0]);
  Decoder decoder(bin_data.size());
  decoder.add(bytes, bin_data.size(), bytes);
  bin_data.resize(decoder.finish());
  return bin_data;
}

Base64DecodeError::Base64DecodeError(const std::string& message) : std::runtime_error(message) {}

Base64DecodeError::~Base64DecodeError() = default;

}  // namespace ombrix_base_64
