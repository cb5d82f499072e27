/*
 * Reads the system clock as a time point in nanoseconds.
 */
#include "ombrix/data/time.h"

namespace ombrix_data {

time_point now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now());
}

}  // namespace ombrix_data
