#include "ombrix/secret.h"

#include <sodium.h>

namespace ombrix_core {

namespace {

// Enough for the deepest call of a command: the derivation, the parser and
// the module's own frames take a few KiB each.
constexpr size_t kStackToWipe = 128 * 1024;

#if defined(__x86_64__)
__attribute__((target("avx"))) void zero_vector_registers_avx() { __builtin_ia32_vzeroall(); }

__attribute__((target("avx512f"))) void zero_upper_vector_registers_avx512() {
  asm volatile(
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31"
      :
      :
      : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25",
        "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

void zero_vector_registers_sse() {
  asm volatile(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
      "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
      "pxor %%xmm15, %%xmm15"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}
#endif

// Vector registers keep what the cryptography and the parser last held in
// them; a signal frame or the dynamic linker's trampoline would spill them
// onto the stack later, where nothing wipes them.
void zero_vector_registers() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx")) {
    zero_vector_registers_avx();
    if (__builtin_cpu_supports("avx512f")) zero_upper_vector_registers_avx512();
  } else {
    zero_vector_registers_sse();
  }
#endif
}

}  // namespace

void wipe_call_traces() noexcept {
  sodium_stackzero(kStackToWipe);
  zero_vector_registers();
}

}  // namespace ombrix_core
