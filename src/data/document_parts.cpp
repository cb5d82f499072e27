/*
 * Reads strings and entries out of a parsed document and estimates how long a database's text will
 * be. The estimate adds fixed overheads to string lengths, for the entries and then the log; the
 * extra bytes of escapes are not counted, so it is no upper bound.
 */
#include "document_parts.h"

#include "ombrix/data/json.h"

namespace ombrix_data::parts {

std::string_view member_text(simdjson::dom::element object, std::string_view key) {
  simdjson::dom::element value;
  if (!json::find_member(object, key, value) || !value.is_string()) return std::string_view();
  // The type check above is what makes this unchecked read valid.
  return value.get_string().value_unsafe();
}

size_t estimate_entry_size(const std::string& key, const DataEntry& entry) {
  size_t size = ENTRY_OVERHEAD + key.size() + entry.name.size();
  for (const auto& property : entry.properties) {
    // With key and name "ab" and one property "k" of "val": 64 + 2 + 2 + (1 + 3 + 8) = 80.
    size += property.first.size() + property.second.size() + 8;
  }
  return size;
}

size_t estimate_document_size(const Database& database) {
  size_t estimate = 64 + database.name.size();
  for (const auto& entry : database.entries) {
    estimate += estimate_entry_size(entry.first, entry.second);
  }
  for (const LogLine& record : database.log) {
    // A record carries a whole entry, sized here with its own name as the key.
    estimate += RECORD_OVERHEAD + record.entry_name.size() +
                estimate_entry_size(record.entry.name, record.entry);
  }
  return estimate;
}

std::map<std::string, DataEntry> load_entries(simdjson::dom::element document) {
  std::map<std::string, DataEntry> entries;
  simdjson::dom::element entries_value;
  if (json::find_member(document, "entries", entries_value) && entries_value.is_object()) {
    simdjson::dom::object members = entries_value.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair member : members) {
      // Documents list entries in key order, so the end is the right hint;
      // assignment lets a repeated key end with its last value.
      entries.insert_or_assign(entries.end(), std::string(member.key), DataEntry(member.value));
    }
  }
  return entries;
}

}  // namespace ombrix_data::parts
