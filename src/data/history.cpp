/*
 * Writes one entry's records as a JSON array in log order; no match gives "[]".
 */
#include "ombrix/data/history.h"

#include "ombrix/data/text_form.h"

namespace ombrix_data {

ombrix_core::SecretString entry_history_json(const std::vector<RecordView>& log, std::string_view entry_name) {
  ombrix_core::SecretString out = "[";
  bool first = true;
  for (const RecordView& record : log) {
    if (record.entry_name != entry_name) continue;
    // Depends on records written, not on log position, so skipped ones leave no comma.
    if (!first) out += ", ";
    first = false;
    append_record_json(out, record, RecordMembers::kHistory);
  }
  out += "]";
  return out;
}

}  // namespace ombrix_data
