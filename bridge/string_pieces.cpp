#include "string_pieces.h"

#include "instance_data.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ombrix_bridge {

namespace {

// Each UTF-16 unit to one byte: ASCII as itself, anything else as 0xff.
void narrow(const char16_t* units, std::size_t count, char* out) {
  std::size_t i = 0;
#ifdef __SSE2__
  // Sixteen units a step: the texts run to tens of megabytes.
  const __m128i zero = _mm_setzero_si128();
  const __m128i all_ones = _mm_set1_epi16(0xff);
  for (; i + 16 <= count; i += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
    // All ones where the unit is ASCII (nothing above its low seven bits).
    const __m128i low_ascii = _mm_cmpeq_epi16(_mm_srli_epi16(low, 7), zero);
    const __m128i high_ascii = _mm_cmpeq_epi16(_mm_srli_epi16(high, 7), zero);
    const __m128i low_bytes = _mm_or_si128(_mm_and_si128(low_ascii, low),
                                           _mm_andnot_si128(low_ascii, all_ones));
    const __m128i high_bytes = _mm_or_si128(_mm_and_si128(high_ascii, high),
                                            _mm_andnot_si128(high_ascii, all_ones));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low_bytes, high_bytes));
  }
#endif
  for (; i < count; ++i) out[i] = static_cast<char>(units[i] < 0x80 ? units[i] : 0xff);
}

}  // namespace

void remember_substring(Napi::Env env) {
  const Napi::Object prototype =
      env.Global().Get("String").As<Napi::Object>().Get("prototype").As<Napi::Object>();
  instance_data(env).substring = Napi::Persistent(prototype.Get("substring").As<Napi::Function>());
}

StringPieces::StringPieces(Napi::Env env, Napi::Value value) : env_(env), string_(value) {
  NAPI_THROW_IF_FAILED_VOID(env_, napi_get_value_string_utf16(env_, string_, nullptr, 0, &size_));
  const Napi::FunctionReference& substring = instance_data(env_).substring;
  if (substring.IsEmpty()) {
    NAPI_THROW_VOID(Napi::Error::New(env_, "The module was not initialised"));
  }
  substring_ = substring.Value();
}

napi_value StringPieces::slice(std::size_t offset, std::size_t count) const {
  if (offset == 0 && count == size_) return string_;
  napi_value bounds[2];
  NAPI_THROW_IF_FAILED(env_, napi_create_double(env_, static_cast<double>(offset), &bounds[0]),
                       nullptr);
  NAPI_THROW_IF_FAILED(
      env_, napi_create_double(env_, static_cast<double>(offset + count), &bounds[1]), nullptr);
  napi_value piece = nullptr;
  NAPI_THROW_IF_FAILED(env_, napi_call_function(env_, string_, substring_, 2, bounds, &piece),
                       nullptr);
  return piece;
}

void StringPieces::copy(std::size_t offset, std::size_t count, char* out) const {
  // The slice and its numbers are freed with each piece.
  Napi::HandleScope scope(env_);
  const napi_value piece = slice(offset, count);
  units_.resize(count + 1);  // and the terminating zero the host writes
  std::size_t copied = 0;
  NAPI_THROW_IF_FAILED_VOID(
      env_, napi_get_value_string_utf16(env_, piece, units_.data(), units_.size(), &copied));
  if (copied != count) {
    // Only a replaced String.prototype.substring gives another slice.
    NAPI_THROW_VOID(Napi::Error::New(env_, "The text changed while it was read"));
  }
  narrow(units_.data(), count, out);
}

}  // namespace ombrix_bridge
