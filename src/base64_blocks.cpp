#include "base64_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OMBRIX_HAVE_SSSE3_BLOCKS 1
#endif

namespace ombrix_base_64 {

#ifdef OMBRIX_HAVE_SSSE3_BLOCKS
namespace {

// SSSE3 is not in the x86-64 baseline the module is built for, so the
// functions that use it are compiled for it alone and called only after the
// processor says it has it.
bool has_ssse3() {
  static const bool result = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return result;
}

// Twelve bytes, spread over the sixteen lanes, to their sixteen 6-bit values:
// each group of three bytes goes to one 32-bit lane, and two multiplications
// move its four 6-bit fields to the low bits of four byte lanes.
__attribute__((target("ssse3"))) inline __m128i six_bit_values(__m128i bytes) {
  const __m128i spread =
      _mm_shuffle_epi8(bytes, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
  const __m128i first_and_third = _mm_mulhi_epu16(
      _mm_and_si128(spread, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
  const __m128i second_and_fourth = _mm_mullo_epi16(
      _mm_and_si128(spread, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
  return _mm_or_si128(first_and_third, second_and_fourth);
}

// 6-bit values to their alphabet characters: each value's range (A-Z, a-z,
// 0-9, '+', '/') picks the offset to add from a table of sixteen.
__attribute__((target("ssse3"))) inline __m128i alphabet_characters(__m128i values) {
  // 0 for 26..51, 1..12 for 52..63, 13 for 0..25.
  __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
  const __m128i below_26 = _mm_cmpgt_epi8(_mm_set1_epi8(26), values);
  range = _mm_or_si128(range, _mm_and_si128(below_26, _mm_set1_epi8(13)));
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  return _mm_add_epi8(values, _mm_shuffle_epi8(offsets, range));
}

__attribute__((target("ssse3"))) std::size_t encode_blocks_ssse3(const unsigned char* in,
                                                                std::size_t size, char* out) {
  std::size_t taken = 0;
  for (; taken + 16 <= size; taken += 12, out += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + taken));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), alphabet_characters(six_bit_values(bytes)));
  }
  return taken;
}

// Whether all sixteen characters are alphabet characters. Each character's
// low four bits pick a set of bits naming the high halves that are invalid
// with it; its high four bits pick the bit of its own high half.
__attribute__((target("ssse3"))) inline bool all_alphabet(__m128i chars, __m128i high_halves) {
  const __m128i invalid_with_low =
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a,
                    0x1b, 0x1b, 0x1b, 0x1a);
  const __m128i bit_of_high = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i low_halves = _mm_and_si128(chars, _mm_set1_epi8(0x0f));
  const __m128i clash = _mm_and_si128(_mm_shuffle_epi8(invalid_with_low, low_halves),
                                      _mm_shuffle_epi8(bit_of_high, high_halves));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(clash, _mm_setzero_si128())) == 0xffff;
}

// Alphabet characters to their 6-bit values: the high half picks the offset
// ('/' shares its high half with '+' and is told apart).
__attribute__((target("ssse3"))) inline __m128i values_of(__m128i chars, __m128i high_halves) {
  const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i is_slash = _mm_cmpeq_epi8(chars, _mm_set1_epi8('/'));
  return _mm_add_epi8(chars, _mm_shuffle_epi8(offsets, _mm_add_epi8(is_slash, high_halves)));
}

// Sixteen 6-bit values to twelve bytes in the low lanes: pairs of values to
// 12 bits, pairs of those to 24, then the three bytes of each lane in order.
__attribute__((target("ssse3"))) inline __m128i packed_bytes(__m128i values) {
  const __m128i twelve_bits = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
  const __m128i twenty_four_bits = _mm_madd_epi16(twelve_bits, _mm_set1_epi32(0x00011000));
  return _mm_shuffle_epi8(twenty_four_bits,
                          _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

__attribute__((target("ssse3"))) std::size_t decode_blocks_ssse3(const unsigned char* chars,
                                                                std::size_t size,
                                                                unsigned char* out) {
  std::size_t taken = 0;
  for (; taken + 16 <= size; taken += 16, out += 12) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + taken));
    const __m128i high_halves = _mm_and_si128(_mm_srli_epi32(block, 4), _mm_set1_epi8(0x0f));
    if (!all_alphabet(block, high_halves)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed_bytes(values_of(block, high_halves)));
  }
  return taken;
}

}  // namespace

std::size_t encode_blocks(const unsigned char* in, std::size_t size, char* out) {
  return has_ssse3() ? encode_blocks_ssse3(in, size, out) : 0;
}

std::size_t decode_blocks(const unsigned char* chars, std::size_t size, unsigned char* out) {
  return has_ssse3() ? decode_blocks_ssse3(chars, size, out) : 0;
}

#else

std::size_t encode_blocks(const unsigned char*, std::size_t, char*) { return 0; }

std::size_t decode_blocks(const unsigned char*, std::size_t, unsigned char*) { return 0; }

#endif

}  // namespace ombrix_base_64
