#ifndef OMBRIX_DATA_PLAIN_BYTES_H
#define OMBRIX_DATA_PLAIN_BYTES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Finding the bytes of a text that the JSON string writer copies unchanged,
// shared by the writer and by the check that a text is in its written form.
namespace ombrix_data::plain_bytes {

// Bytes that the string writer must look at: control characters, the quote,
// the backslash and the first byte of U+2028 and U+2029.
constexpr std::array<bool, 256> special_table() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  table[0xe2] = true;
  return table;
}
inline constexpr std::array<bool, 256> kSpecial = special_table();

// Whether any of the eight bytes of `word` is special. Each test is the usual
// bit trick for "some byte is zero" (or "below n"), exact for the word as a
// whole.
inline bool word_has_special(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const auto has_zero_byte = [](uint64_t v) { return (v - ones) & ~v & highs; };
  const uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  return (below_space | has_zero_byte(word ^ (ones * '"')) | has_zero_byte(word ^ (ones * '\\')) |
          has_zero_byte(word ^ (ones * 0xe2))) != 0;
}

// The position of the first special byte of `text` at or after `from`, or
// text.size() when there is none. Whole words of plain bytes are skipped.
inline size_t skip(std::string_view text, size_t from) {
  size_t at = from;
  uint64_t word;
  while (text.size() - at >= sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
    if (word_has_special(word)) break;
    at += sizeof word;
  }
  while (at < text.size() && !kSpecial[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

}  // namespace ombrix_data::plain_bytes

#endif
