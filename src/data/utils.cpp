#include "ombrix/data/utils.h"

#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>

namespace ombrix::data {

namespace {

// The widest microsecond count whose nanosecond value still fits in 64 bits.
constexpr std::int64_t kMaxMicros = std::numeric_limits<std::int64_t>::max() / 1000;
constexpr std::int64_t kMinMicros = -kMaxMicros;

}  // namespace

time_point now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now());
}

std::string serialize(time_point time_) {
  // Integer division truncates toward zero, as the text form requires.
  const std::int64_t micros = time_.time_since_epoch().count() / 1000;
  std::ostringstream out;
  out.imbue(std::locale::classic());  // never digit grouping
  out << micros;
  return out.str();
}

time_point parse_time(std::string text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  // On no digits the extraction stores 0; on overflow it stores the int64
  // limit of the sign. Either way the stream state is not needed.
  std::int64_t micros = 0;
  in >> micros;

  // Clamp so that the nanosecond product below cannot overflow.
  if (micros > kMaxMicros) micros = kMaxMicros;
  if (micros < kMinMicros) micros = kMinMicros;
  return time_point(std::chrono::nanoseconds(micros * 1000));
}

}  // namespace ombrix::data
