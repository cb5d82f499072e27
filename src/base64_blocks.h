// Base64 over whole blocks with the processor's vector instructions, for the
// long texts of sealed documents. Internal to the Base64 code.
#ifndef OMBRIX_SRC_BASE64_BLOCKS_H
#define OMBRIX_SRC_BASE64_BLOCKS_H

#include <cstddef>

namespace ombrix_base_64 {

// Encodes the leading bytes of in[0, size) in blocks of 12 bytes to 16
// characters at `out` and returns how many bytes it took (a multiple of 12,
// possibly 0: it reads 16 bytes for every block and leaves the rest of the
// text to the caller). Takes nothing where the processor lacks the
// instructions.
std::size_t encode_blocks(const unsigned char* in, std::size_t size, char* out);

// Decodes the leading characters of chars[0, size) in blocks of 16 alphabet
// characters to 12 bytes, stopping before the first block that holds any
// other character ('=' included), and returns how many characters it took
// (a multiple of 16, possibly 0); the bytes go to out[0, taken / 4 * 3).
// Each block stores 16 bytes, so `out` needs 4 bytes of room beyond the
// result; `out` may be `chars` itself. Takes nothing where the processor
// lacks the instructions.
std::size_t decode_blocks(const unsigned char* chars, std::size_t size, unsigned char* out);

}  // namespace ombrix_base_64

#endif
