#ifndef OMBRIX_DATA_TIME_H
#define OMBRIX_DATA_TIME_H

#include <chrono>

namespace ombrix_data {

// A wall-clock time held as signed nanoseconds since the Unix epoch. A
// default-constructed value is the epoch. Its text form is in text_form.h.
using time_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// Current wall-clock time at full resolution.
time_point now();

}  // namespace ombrix_data

#endif
