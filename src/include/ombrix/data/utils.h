#ifndef OMBRIX_DATA_UTILS_H
#define OMBRIX_DATA_UTILS_H

#include <string>
#include <string_view>

#include "ombrix/data/time.h"
#include "ombrix/secret.h"

// The text form of time stamps in documents: the decimal count of whole
// microseconds since the epoch, in a JSON string.
namespace ombrix_data {


// Decimal count of whole microseconds since the epoch, truncated toward zero.
std::string serialize(time_point time_);
// The same, appended.
void append_time(ombrix_core::SecretString& out, time_point time_);

// Reads a leading signed decimal count of microseconds (stream rules: leading
// white space skipped, optional sign, stops at the first non-digit). No digits
// gives the epoch; values beyond the representable range are clamped to it.
// Never throws.
time_point parse_time(std::string_view text);

}  // namespace ombrix_data

#endif
