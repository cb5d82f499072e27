#ifndef OMBRIX_DATA_UTILS_H
#define OMBRIX_DATA_UTILS_H

#include <chrono>
#include <string>

namespace ombrix::data {

// A wall-clock time held as signed nanoseconds since the Unix epoch. A
// default-constructed value is the epoch.
using time_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// Current wall-clock time at full resolution.
time_point now();

// Decimal count of whole microseconds since the epoch, truncated toward zero.
std::string serialize(time_point time_);

// Reads a leading signed decimal count of microseconds (stream rules: leading
// white space skipped, optional sign, stops at the first non-digit). No digits
// gives the epoch; values beyond the representable range are clamped to it.
// Never throws.
time_point parse_time(std::string text);

}  // namespace ombrix::data

#endif
