#ifndef OMBRIX_DATA_DATA_H
#define OMBRIX_DATA_DATA_H

#include <simdjson.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ombrix/data/errors.h"
#include "ombrix/data/time.h"
#include "ombrix/encryption/key.h"
#include "ombrix/secret.h"

namespace ombrix_storage {
class EncryptedStorage;
class WriteLock;
}  // namespace ombrix_storage

// The data model: entries, change-log records, the database document, and
// the comparison of two databases. Refusals are thrown as the errors of
// ombrix/data/errors.h. The document's text form is in text_form.h; the
// records of a parsed document read where they stand, in record.h.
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

  // Sets `edited` to now.
  void update_edited();
  // Adds a property (with an empty value) and updates `edited`; throws
  // EntryAlreadyHasProperty, changing nothing, when `name` is present.
  void add_property(std::string name);
  void add_property(std::string name, ombrix_core::SecretString value);
  // Adds or overwrites a property and updates `edited`.
  void set_property(std::string name, ombrix_core::SecretString value);
  // The property names in ascending byte order.
  std::vector<std::string> get_property_names() const;
  // Throws PropertyDoesNotExist when `name` is absent.
  ombrix_core::SecretString get_property_value(std::string name) const;
  // Removes a property and updates `edited`; throws PropertyDoesNotExist,
  // changing nothing, when `name` is absent.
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
// any other text, so that a document holding one does not load.
LOG_ACTION parse_log_action(std::string serialized);

// One change-log record with a full copy of the entry it concerns.
struct LogLine {
  // A new record: current time and a fresh random 32-hex-digit id.
  LogLine(std::string parent_id, LOG_ACTION action, std::string entry_name, DataEntry entry);
  // A record object of a document. Throws DatabaseLoadError for an unknown
  // action; other wrong or missing members read as empty.
  explicit LogLine(simdjson::dom::element parsed);
  // The fields as they are given.
  LogLine(std::string id, std::string parent_id, time_point t, LOG_ACTION action,
          std::string entry_name, DataEntry entry);

  // {"action", "entry", "entry_name", "id", "parent_id", "t"}.
  ombrix_core::SecretString to_json() const;

  std::string id;
  std::string parent_id;
  time_point t{};
  LOG_ACTION action;
  std::string entry_name;
  DataEntry entry;
};

// Every field but `t`, entries by entry equality.
bool operator==(const LogLine& lho, const LogLine& rho);
bool operator!=(const LogLine& lho, const LogLine& rho);

// A database document's name, entries by name, change log and times. Each
// entry change stores the entry and logs it; refusals change nothing.
class Database {
 public:
  Database();
  Database(std::string name, time_point edited, std::map<std::string, DataEntry> entries);

  // The document text {"edited", "entries", "log", "name"}.
  ombrix_core::SecretString serialize() const;
  // The entry names in ascending byte order.
  std::vector<std::string> get_entry_keys() const;
  // Logs ADD; throws EntryAlreadyExists when the name is taken.
  void add_data_entry(DataEntry entry);
  // Logs UPDATE; throws EntryDoesNotExist when the name is absent.
  void update_entry(DataEntry updated);
  // A copy of the entry; throws EntryDoesNotExist when the name is absent.
  DataEntry get_entry(std::string entry_name) const;
  // The entry names that begin with `name` (bytewise), in ascending order.
  std::vector<std::string> search_name(std::string name) const;
  // Logs REMOVE with the entry as it was; throws EntryDoesNotExist when the
  // name is absent.
  void remove_data_entry(std::string name);
  // Moves an entry to `new_name` with the same properties and edited time:
  // logs REMOVE of the old name, then ADD of the new one. Throws
  // EntryDoesNotExist for an absent `old_name`, then EntryAlreadyExists for
  // a taken `new_name` (also when both are the same); nothing changes then.
  void rename_entry(const std::string& old_name, std::string new_name);
  // Sets `edited` to now.
  void update_edited();

  // Seals the document under `key` and replaces the file of `storage`
  // (under its writer lock, taken here; or under `lock`, held by the
  // caller since it read the file); then `saved` is now. Throws what the
  // storage throws, and `saved` stays.
  void write(const ombrix_storage::EncryptedStorage& storage, const ombrix_enc::Key& key);
  void write(const ombrix_storage::EncryptedStorage& storage, const ombrix_enc::Key& key,
             const ombrix_storage::WriteLock& lock);

  // Appends copies of `records`, each chained by its parent id to the record
  // before it (a record appended to an empty log keeps its own), then
  // rebuilds the entries (collapse_log).
  void append_log(std::vector<LogLine> records);
  // Rebuilds `entries` by replaying the log, and `edited` as the `t` of its
  // last record (unchanged for an empty log).
  void collapse_log();
  // The latest of `edited` and every entry's `edited`.
  time_point get_last_edited() const;
  // Whether the latest edit is after both construction and the last write.
  bool is_unsaved() const;

  std::string name;
  std::vector<LogLine> log;
  std::map<std::string, DataEntry> entries;
  time_point edited{};
  time_point saved{};
  time_point instantiated;
  // The records of the document this database was loaded from that stand
  // before those in `log`, when load_keeping_parsed_log() (ombrix/data/
  // document.h) left them where they stand instead of reading them into
  // `log`: a change that only adds records reads none of them, and in a
  // vault used for years they are most of the document (bench/findings.md).
  // serialize() writes them as they are; read_earlier_records() brings them
  // into `log`, and the operations that read the whole log (collapse_log,
  // append_log, diff, equality) do that first. They refer into the parser
  // and text of that document, which must outlive the database.
  struct EarlierRecords {
    simdjson::dom::array parsed;  // the log's records, when `text` is empty
    std::string_view text;        // or the records in the written form, separators included
    size_t count = 0;
    size_t size = 0;              // roughly the room they take written
  };
  EarlierRecords earlier;
  // Reads the earlier records into the front of `log`.
  void read_earlier_records();

  // When the passphrase was last changed (the document's
  // "passphrase_changed" member): the epoch when it never was, and then the
  // document holds no such member. A merge keeps the later of two, and the
  // key of the side that holds it (ombrix/service/merge.h).
  time_point passphrase_changed{};
};

// Name, log (record equality) and entries (entry equality); no times.
// The earlier records of either are read for it.
bool operator==(const Database& lho, const Database& rho);
bool operator!=(const Database& lho, const Database& rho);

// The database of a document text, every record read. Throws
// DatabaseLoadError when the text is not JSON or a record holds an unknown
// action.
Database load(const std::string& serialized);
Database load(std::string_view serialized);
// The same, of an already parsed document.
Database load(simdjson::dom::element document);
// The database of a file: its document opened with `key` and loaded.
// Throws DatabaseLoadError when the key does not open it or it does not
// load, and what the storage throws.
Database read(const ombrix_storage::EncryptedStorage& storage, const ombrix_enc::Key& key);

// An entry that both sides of a comparison changed, with each side's
// records of it.
struct Conflict {
  std::string entry_name;
  std::vector<LogLine> left;
  std::vector<LogLine> right;
};

// Two logs compared by record identity (a record is its id):
// - common: the shared beginning, the longest run of positions from the
//   first at which both logs hold records of the same id (ending before an
//   id it already holds), each position's copy the one that the merge keeps;
// - left: the left log's records after it whose id is not in it, each id
//   once, in log order (where the right side holds the same id after the
//   shared beginning with other content, the copy that the merge keeps);
// - right: the right log's records after it whose id is neither in it nor
//   in `left`, each id once, in log order;
// - conflicts: one for every entry name found among `left` and among
//   `right`, in byte order of the name, with those records.
struct Diff {
  std::vector<LogLine> common;
  std::vector<LogLine> left;
  std::vector<LogLine> right;
  std::vector<Conflict> conflicts;
};

// The earlier records of either are read for it.
Diff diff(const Database& lho, const Database& rho);

// The one-sided records of a Diff in the order of the merged log: ascending
// `t` (signed), then id (byte order).
std::vector<LogLine> merge_order(const Diff& compared);

}  // namespace ombrix_data

#endif
