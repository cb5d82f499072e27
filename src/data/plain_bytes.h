#ifndef OMBRIX_DATA_PLAIN_BYTES_H
#define OMBRIX_DATA_PLAIN_BYTES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The high bit of each special byte among the eight bytes of `word`, read
// as the bytes stand in memory (low byte first); zero when there is none.
// Each test is the usual bit trick for "some byte is zero" (or "below n"):
// it may also mark a byte above a marked one, never one below, so the lowest
// mark is always the first special byte.
inline uint64_t special_marks(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const auto zero_bytes = [](uint64_t v) { return (v - ones) & ~v & highs; };
  const uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  return below_space | zero_bytes(word ^ (ones * '"')) | zero_bytes(word ^ (ones * '\\')) |
         zero_bytes(word ^ (ones * 0xe2));
}

// The position of the first special byte of `text` at or after `from`, or
// text.size() when there is none. Whole words of plain bytes are skipped,
// and the word that holds a special byte tells where it stands.
inline size_t skip(std::string_view text, size_t from) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "marks are read low byte first");
  size_t at = from;
#ifdef __SSE2__
  // Sixteen bytes a step where the processor has it (every x86-64 one).
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lead = _mm_set1_epi8(static_cast<char>(0xe2));
  const __m128i last_control = _mm_set1_epi8(0x1f);
  while (text.size() - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    // A byte is a control character when it equals its minimum with 0x1f.
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, lead),
                     _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes)));
    const int marks = _mm_movemask_epi8(special);
    if (marks != 0) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(marks)));
    at += 16;
  }
#endif
  uint64_t word;
  while (text.size() - at >= sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
    const uint64_t marks = special_marks(word);
    if (marks != 0) return at + static_cast<size_t>(__builtin_ctzll(marks)) / 8;
    at += sizeof word;
  }
  while (at < text.size() && !kSpecial[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

}  // namespace ombrix_data::plain_bytes

#endif
