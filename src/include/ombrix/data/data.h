#ifndef OMBRIX_DATA_DATA_H
#define OMBRIX_DATA_DATA_H

#include <simdjson.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ombrix/data/errors.h"
#include "ombrix/data/utils.h"
#include "ombrix/secret.h"

namespace ombrix::data {

// An entry's properties by name, in memory that is wiped.
using Properties = ombrix::SecretProperties;

// One stored item: a name, named text properties and its last-change time.
struct DataEntry {
  DataEntry() = default;
  // `edited` stays at the epoch.
  DataEntry(std::string name, Properties properties);
  // Reads {"name", "properties", "edited"}; wrong or missing members read as
  // empty. Never fails.
  explicit DataEntry(simdjson::dom::element parsed);

  // The object {"edited": ..., "name": ..., "properties": {...}}.
  ombrix::SecretString to_json() const;
  void append_json(ombrix::SecretString& out) const;

  void update_edited();
  // Throws EntryAlreadyHasProperty when `name` is present.
  void add_property(std::string name);
  void add_property(std::string name, ombrix::SecretString value);
  void set_property(std::string name, ombrix::SecretString value);
  std::vector<std::string> get_property_names() const;
  // Throws PropertyDoesNotExist when `name` is absent.
  ombrix::SecretString get_property_value(std::string name) const;
  // Throws PropertyDoesNotExist when `name` is absent.
  void remove_property(std::string name);

  std::string name;
  Properties properties;
  time_point edited{};
};

// Names and properties; `edited` is not compared.
bool operator==(const DataEntry& lho, const DataEntry& rho);
bool operator!=(const DataEntry& lho, const DataEntry& rho);

enum LOG_ACTION : uint32_t { ADD = 0, REMOVE = 1, UPDATE = 2 };

// "ADD", "REMOVE" or "UPDATE".
std::string serialize(LOG_ACTION action);
// The action of an exact, case-sensitive name. Throws DatabaseLoadError for
// any other text, so a document holding one does not load.
LOG_ACTION parse_log_action(std::string serialized);

// One change-log record with a full copy of the entry it concerns.
struct LogLine {
  // A new record: current time and a fresh random 32-hex-digit id.
  LogLine(std::string parent_id, LOG_ACTION action, std::string entry_name, DataEntry entry);
  // Reads a record object of a document. Throws DatabaseLoadError for an
  // unknown action; other wrong or missing members read as empty.
  explicit LogLine(simdjson::dom::element parsed);

  // {"action", "entry", "entry_name", "id", "parent_id", "t"}.
  ombrix::SecretString to_json() const;
  void append_json(ombrix::SecretString& out) const;

  std::string id;
  std::string parent_id;
  time_point t{};
  LOG_ACTION action;
  std::string entry_name;
  DataEntry entry;
};

// All fields but `t`.
bool operator==(const LogLine& lho, const LogLine& rho);
bool operator!=(const LogLine& lho, const LogLine& rho);

// A whole decrypted database: name, entries by name, change log and times.
class Database {
 public:
  Database();
  Database(std::string name, time_point edited, std::map<std::string, DataEntry> entries);

  // The document text {"edited", "entries", "log", "name"}.
  ombrix::SecretString serialize() const;
  std::vector<std::string> get_entry_keys() const;
  // Throws EntryAlreadyExists; logs ADD.
  void add_data_entry(DataEntry entry);
  // Throws EntryDoesNotExist; logs UPDATE.
  void update_entry(DataEntry updated);
  // Throws EntryDoesNotExist.
  DataEntry get_entry(std::string entry_name) const;
  // Entry names starting with `name`, in byte order.
  std::vector<std::string> search_name(std::string name) const;
  // Throws EntryDoesNotExist; logs REMOVE with the entry as it was.
  void remove_data_entry(std::string name);
  // Moves an entry to `new_name` with the same properties and edited time:
  // logs REMOVE of the old name, then ADD of the new one. Throws
  // EntryDoesNotExist for `old_name`, then EntryAlreadyExists for
  // `new_name` (also when both are the same); nothing changes then.
  void rename_entry(const std::string& old_name, std::string new_name);
  void update_edited();

  // Rebuilds `entries` (and `edited` from the last record) by replaying `log`.
  void collapse_log();
  // Latest of `edited` and every entry's `edited`.
  time_point get_last_edited() const;
  // Whether the latest edit is after both construction and the last write.
  bool is_unsaved() const;

  std::string name;
  std::vector<LogLine> log;
  std::map<std::string, DataEntry> entries;
  time_point edited{};
  time_point saved{};
  time_point instantiated;
};

// Name, log (record equality) and entries (entry equality); no times.
bool operator==(const Database& lho, const Database& rho);
bool operator!=(const Database& lho, const Database& rho);

// Builds a database from document text. Throws DatabaseLoadError when the
// text is not JSON or a record holds an unknown action.
Database load(std::string_view serialized);
// Builds a database from an already parsed document (same rules as load).
Database load(simdjson::dom::element document);

}  // namespace ombrix::data

#endif
