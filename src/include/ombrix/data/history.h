#ifndef OMBRIX_DATA_HISTORY_H
#define OMBRIX_DATA_HISTORY_H

#include <string>
#include <string_view>
#include <vector>

#include "ombrix/data/record.h"
#include "ombrix/secret.h"

// The past versions of one entry, read from a change log.
namespace ombrix_data {

// The JSON array of the records of `log` whose entry name is `entry_name`
// (byte for byte), in log order: each {"action": ..., "entry": ..., "t": ...}
// with the entry and time in the document's own text form. "[]" when none. It holds
// passwords, so it lives in wiped memory.
ombrix_core::SecretString entry_history_json(const std::vector<RecordView>& log, std::string_view entry_name);

}  // namespace ombrix_data

#endif
