// The text form of time stamps: whole microseconds since the epoch.
#include <charconv>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>

#include "ombrix/data/utils.h"
#include "ombrix/data/text_form.h"

namespace ombrix_data {

namespace {

// The widest microsecond count whose nanosecond value still fits in 64 bits.
constexpr std::int64_t kMaxMicros = std::numeric_limits<std::int64_t>::max() / 1000;
constexpr std::int64_t kMinMicros = -kMaxMicros;

// The text of `time_` in `buffer`; returns its end. Integer division
// truncates toward zero, as the text form requires.
char* write_micros(char (&buffer)[24], time_point time_) {
  const std::int64_t micros = time_.time_since_epoch().count() / 1000;
  return std::to_chars(buffer, buffer + sizeof buffer, micros).ptr;
}

}  // namespace

std::string serialize(time_point time_) {
  char buffer[24];
  return std::string(buffer, write_micros(buffer, time_));
}

void append_time(ombrix_core::SecretString& out, time_point time_) {
  char buffer[24];
  out.append(buffer, write_micros(buffer, time_));
}

time_point parse_time(std::string_view text) {
  // Plain decimal counts, which is what documents hold, are read without a
  // stream (bench/findings.md); anything else by the stream's rules.
  std::int64_t micros = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result plain = std::from_chars(text.data(), end, micros);
  if (plain.ec != std::errc() || plain.ptr != end) {
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    // On no digits the extraction stores 0; on overflow it stores the int64
    // limit of the sign. Either way the stream state is not needed.
    micros = 0;
    in >> micros;
  }
  // Clamp so that the nanosecond product below cannot overflow.
  if (micros > kMaxMicros) micros = kMaxMicros;
  if (micros < kMinMicros) micros = kMinMicros;
  return time_point(std::chrono::nanoseconds(micros * 1000));
}

}  // namespace ombrix_data
