#include "ombrix/data/history.h"

#include "text_form.h"

namespace ombrix_data {

ombrix::SecretString entry_history_json(const std::vector<RecordView>& log, std::string_view entry_name) {
  ombrix::SecretString out = "[";
  bool first = true;
  for (const RecordView& record : log) {
    if (record.entry_name != entry_name) continue;
    if (!first) out += ", ";
    first = false;
    // The members of the record's own text form, in the same key order.
    out += "{\"action\": \"";
    out += serialize(record.action);
    out += "\", \"entry\": ";
    append_entry_json(out, record.entry);
    out += ", \"t\": \"";
    text_form::append_time(out, record.t);
    out += "\"}";
  }
  out += "]";
  return out;
}

}  // namespace ombrix_data
