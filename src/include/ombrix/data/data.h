#ifndef OMBRIX_DATA_DATA_H
#define OMBRIX_DATA_DATA_H

#include <simdjson.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrix/data/time.h"
#include "ombrix/secret.h"

// The entries and the change log that the commands change; the document's
// text form is in text_form.h, the records of a parsed document in record.h.
namespace ombrix_data {

// An entry's properties by name, in memory that is wiped.
using Properties = ombrix_core::SecretProperties;

// One stored item: a name, named text properties and its last-change time.
struct DataEntry {
  DataEntry() = default;
  // `edited` stays at the epoch.
  DataEntry(std::string name, Properties properties);
  // Reads {"name", "properties", "edited"}; wrong or missing members read as
  // empty. Never fails.
  explicit DataEntry(simdjson::dom::element parsed);

  // The object {"edited": ..., "name": ..., "properties": {...}}.
  ombrix_core::SecretString to_json() const;

  std::string name;
  Properties properties;
  time_point edited{};
};

enum LOG_ACTION : uint32_t { ADD = 0, REMOVE = 1, UPDATE = 2 };

// "ADD", "REMOVE" or "UPDATE".
std::string serialize(LOG_ACTION action);
// The action of an exact, case-sensitive name; nothing for any other text,
// and a document holding one does not load.
std::optional<LOG_ACTION> parse_log_action(std::string_view serialized);

// One change-log record with a full copy of the entry it concerns.
struct LogLine {
  // A new record: current time and a fresh random 32-hex-digit id.
  LogLine(std::string parent_id, LOG_ACTION action, std::string entry_name, DataEntry entry);
  // The fields as they are given.
  LogLine(std::string id, std::string parent_id, time_point t, LOG_ACTION action,
          std::string entry_name, DataEntry entry);

  std::string id;
  std::string parent_id;
  time_point t{};
  LOG_ACTION action;
  std::string entry_name;
  DataEntry entry;
};

// What an entry change came to: made, or refused with nothing changed.
enum class EntryChange { kMade, kEntryExists, kNoEntry };

// A database document's name, entries by name, change log and time, as the
// commands change it: each change stores the entry and logs it.
class Database {
 public:
  Database() = default;
  Database(std::string name, time_point edited, std::map<std::string, DataEntry> entries);

  // The document text {"edited", "entries", "log", "name"}.
  ombrix_core::SecretString serialize() const;
  // kEntryExists when the name is taken; logs ADD.
  EntryChange add_data_entry(DataEntry entry);
  // kNoEntry when the name is absent; logs UPDATE.
  EntryChange update_entry(DataEntry updated);
  // The entry of that name, or null.
  const DataEntry* find_entry(const std::string& entry_name) const;
  // kNoEntry when the name is absent; logs REMOVE with the entry as it was.
  EntryChange remove_data_entry(const std::string& name);
  // Moves an entry to `new_name` with the same properties and edited time:
  // logs REMOVE of the old name, then ADD of the new one. kNoEntry for an
  // absent `old_name`, then kEntryExists for a taken `new_name` (also when
  // both are the same).
  EntryChange rename_entry(const std::string& old_name, std::string new_name);

  std::string name;
  std::vector<LogLine> log;
  std::map<std::string, DataEntry> entries;
  time_point edited{};
};

}  // namespace ombrix_data

#endif
