// Fuzzes the reading of time stamp texts.
//
// Properties: parse_time() never fails on any text; it reads what strtoll
// reads from the same text (leading white space, optional sign, decimal
// digits, the 64-bit limit on overflow), clamped to the range whose
// nanosecond count fits in 64 bits; and the text that serialize() writes for
// the result parses back to the same time.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "fuzz_check.h"
#include "ombrix/data/text_form.h"

namespace {

constexpr int64_t kMaxMicros = std::numeric_limits<int64_t>::max() / 1000;

// The microsecond count that the stream rules read from `text`.
int64_t reference_micros(const std::string& text) {
  // strtoll stops at the first zero byte, as the stream stops at the first
  // byte that is no digit.
  const std::string until_zero = text.substr(0, text.find('\0'));
  errno = 0;
  long long value = std::strtoll(until_zero.c_str(), nullptr, 10);
  if (value > kMaxMicros) value = kMaxMicros;
  if (value < -kMaxMicros) value = -kMaxMicros;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const ombrix_data::time_point time = ombrix_data::parse_time(input);
  const int64_t nanos = time.time_since_epoch().count();
  FUZZ_CHECK(nanos % 1000 == 0);
  FUZZ_CHECK(nanos / 1000 == reference_micros(input));

  const std::string text = ombrix_data::serialize(time);
  FUZZ_CHECK(ombrix_data::parse_time(text) == time);
  FUZZ_CHECK(ombrix_data::serialize(ombrix_data::parse_time(text)) == text);
  return 0;
}
