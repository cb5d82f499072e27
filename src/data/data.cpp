/*
 * Keeps named entries together with the log of their changes, and turns both into document text
 * and back. Adding, updating, removing or renaming an entry appends log records and changes the
 * map in step, while append_log() goes the other way and rebuilds the map from the log. Older
 * records may stay unread in `earlier`, as text or parsed elements, with the last one in `log`;
 * serialize() writes them from there, and code that needs the whole log reads them in first. The
 * functions at the end split two logs into common and differing records and put the differing ones
 * in merge order.
 */
#include "ombrix/data/data.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "document_parts.h"
#include "ombrix/data/record.h"
#include "ombrix/data/text_form.h"
#include "ombrix/data/json.h"
#include "ombrix/data/log_merge.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/storage/encrypted_storage.h"

namespace ombrix_data {


namespace {

using parts::estimate_entry_size;

// A fresh record id: four random 32-bit words as 8 lower-case hex digits each.
std::string random_id() {
  // libsodium has to be initialised before its random generator is used.
  ombrix_enc::ensure_sodium();
  char buffer[33];
  for (int i = 0; i < 4; ++i) {
    // Each call writes 8 digits and a terminator, which the next call overwrites; the last one
    // lands in buffer[32]. The zero padding keeps the length fixed: 0x2a becomes 0000002a.
    std::snprintf(buffer + 8 * i, 9, "%08x", static_cast<unsigned>(randombytes_random()));
  }
  return std::string(buffer, 32);
}

// The id that a record appended now takes as its parent id.
std::string last_id(const std::vector<LogLine>& log) {
  // This holds with earlier records still unread, because loading puts the last record of the
  // document in `log`. An empty log gives an empty parent id.
  return log.empty() ? std::string() : log.back().id;
}

}  // namespace

// ---------------------------------------------------------------- DataEntry

DataEntry::DataEntry(std::string name, Properties properties)
    : name(std::move(name)), properties(std::move(properties)) {}

DataEntry::DataEntry(simdjson::dom::element parsed)
    : DataEntry(to_data_entry(EntryView(parsed))) {}

ombrix_core::SecretString DataEntry::to_json() const {
  ombrix_core::SecretString out;
  out.reserve(estimate_entry_size(name, *this));
  append_entry_json(out, EntryView(*this));
  return out;
}

void DataEntry::update_edited() { edited = now(); }

void DataEntry::add_property(std::string name) { add_property(std::move(name), ombrix_core::SecretString()); }

// Refuses a name already present, before anything changes; set_property() is the one that
// overwrites. The time stamp moves only after the property is in.
void DataEntry::add_property(std::string name, ombrix_core::SecretString value) {
  if (properties.count(name) != 0) throw EntryAlreadyHasProperty(name, this->name);
  properties.emplace(std::move(name), std::move(value));
  update_edited();
}

void DataEntry::set_property(std::string name, ombrix_core::SecretString value) {
  properties.insert_or_assign(std::move(name), std::move(value));
  update_edited();
}

std::vector<std::string> DataEntry::get_property_names() const {
  std::vector<std::string> names;
  names.reserve(properties.size());
  for (const auto& property : properties) names.emplace_back(property.first);
  return names;
}

// Returns a copy, so changing the result leaves the entry as it was. A missing name throws instead
// of giving an empty value, which a property may really have.
ombrix_core::SecretString DataEntry::get_property_value(std::string name) const {
  const auto found = properties.find(name);
  if (found == properties.end()) throw PropertyDoesNotExist(name, this->name);
  return found->second;
}

void DataEntry::remove_property(std::string name) {
  const auto found = properties.find(name);
  if (found == properties.end()) throw PropertyDoesNotExist(name, this->name);
  properties.erase(found);
  update_edited();
}

bool operator==(const DataEntry& lho, const DataEntry& rho) {
  return same_entry(EntryView(lho), EntryView(rho));
}

bool operator!=(const DataEntry& lho, const DataEntry& rho) { return !(lho == rho); }

// ---------------------------------------------------------------- LogLine

std::string serialize(LOG_ACTION action) {
  switch (action) {
    case ADD: return "ADD";
    case REMOVE: return "REMOVE";
    case UPDATE: return "UPDATE";
  }
  // Reached only by a value outside the three enumerators, which gives an empty text.
  return std::string();
}

// The initial ADD is a mere placeholder: a text that action_of() does not know throws, so it never
// passes for an addition.
LOG_ACTION parse_log_action(std::string serialized) {
  LOG_ACTION action = ADD;
  if (!action_of(serialized, action)) throw DatabaseLoadError();
  return action;
}

// Makes the record of a change happening now, with a fresh id and the current time; the
// constructor taking an id and a time is for records that already have them.
LogLine::LogLine(std::string parent_id, LOG_ACTION action, std::string entry_name,
                 DataEntry entry)
    : LogLine(random_id(), std::move(parent_id), now(), action, std::move(entry_name),
              std::move(entry)) {}

LogLine::LogLine(simdjson::dom::element parsed) : LogLine(to_log_line(read_record(parsed))) {}

LogLine::LogLine(std::string id, std::string parent_id, time_point t, LOG_ACTION action,
                 std::string entry_name, DataEntry entry)
    : id(std::move(id)),
      parent_id(std::move(parent_id)),
      t(t),
      action(action),
      entry_name(std::move(entry_name)),
      entry(std::move(entry)) {}

ombrix_core::SecretString LogLine::to_json() const {
  ombrix_core::SecretString out;
  append_record_json(out, view_of(*this));
  return out;
}

bool operator==(const LogLine& lho, const LogLine& rho) {
  return same_change(view_of(lho), view_of(rho));
}

bool operator!=(const LogLine& lho, const LogLine& rho) { return !(lho == rho); }

// ---------------------------------------------------------------- Database

Database::Database() : instantiated(now()) {}

// `edited` comes from the caller while `instantiated` is the present moment. is_unsaved() compares
// the two, so a database loaded with an old edit time does not count as changed.
Database::Database(std::string name, time_point edited, std::map<std::string, DataEntry> entries)
    : name(std::move(name)), entries(std::move(entries)), edited(edited), instantiated(now()) {}

// Records must go out oldest first: the unread earlier ones, then `log`. Neither source is
// changed, so earlier records can be written without becoming LogLines.
ombrix_core::SecretString Database::serialize() const {
  DocumentWriter writer(edited, parts::estimate_document_size(*this) + earlier.size);
  for (const auto& entry : entries) writer.add_entry(entry.first, EntryView(entry.second));
  if (!earlier.text.empty()) {
    // Text in the written form goes in as it stands, separators included, with no parsing.
    writer.add_record_text(earlier.text);
  } else if (earlier.count > 0) {
    size_t written = 0;
    // The parsed array still contains the last record, which `log` holds too. Stopping at the
    // count keeps it from being written twice: of 5 parsed records with a count of 4, the fifth
    // comes from `log`.
    for (simdjson::dom::element record : earlier.parsed) {
      if (written == earlier.count) break;
      // Read once already by the loading, which refuses what does not read.
      writer.add_record(read_record(record));
      ++written;
    }
  }
  for (const LogLine& record : log) writer.add_record(view_of(record));
  return writer.finish(name, passphrase_changed);
}

// Moves the unread records to the front of `log`. The new log is built aside, so a parse failure
// throws with `log` and `earlier` untouched. Whatever `earlier` refers to, the document text or
// the parser's memory, must still be alive here.
void Database::read_earlier_records() {
  if (earlier.count == 0) return;
  std::vector<LogLine> whole;
  whole.reserve(earlier.count + log.size());
  const auto read = [&](simdjson::dom::array records) {
    for (simdjson::dom::element record : records) {
      if (whole.size() == earlier.count) break;
      whole.push_back(to_log_line(read_record(record)));
    }
  };
  if (!earlier.text.empty()) {
    // The written form is JSON: the records as an array of their own.
    // Entries and their passwords: in memory that is wiped, as every
    // opened text is.
    json::Parser parser;
    ombrix_core::SecretString array;
    // Room for the two brackets and the parser's padding, reserved at once so that the secret text
    // need not be moved as it grows.
    array.reserve(earlier.text.size() + 2 + simdjson::SIMDJSON_PADDING);
    array += '[';
    array += earlier.text;
    array += ']';
    simdjson::dom::element parsed;
    if (!json::parse(parser, array, parsed) || !parsed.is_array()) throw DatabaseLoadError();
    read(parsed.get_array().value_unsafe());
  } else {
    read(earlier.parsed);
  }
  // The earlier records are older than those in `log`, so they stand first.
  whole.insert(whole.end(), std::make_move_iterator(log.begin()), std::make_move_iterator(log.end()));
  log = std::move(whole);
  // Clearing this makes a second call do nothing and keeps serialize() from writing the same
  // records again.
  earlier = EarlierRecords();
}

std::vector<std::string> Database::get_entry_keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(entry.first);
  return keys;
}

// The log takes its own copy of the entry before the original is moved into the map. The duplicate
// check comes first, so a refused entry leaves no record.
void Database::add_data_entry(DataEntry entry) {
  if (entries.count(entry.name) != 0) throw EntryAlreadyExists(entry.name, name);
  log.emplace_back(last_id(log), ADD, entry.name, entry);
  // The key is copied out beforehand, since moving the entry in the same call could empty its name
  // before the key is read.
  std::string key = entry.name;
  entries.emplace(std::move(key), std::move(entry));
  update_edited();
}

// Replaces the whole entry, not single properties; the record likewise holds the complete new
// state.
void Database::update_entry(DataEntry updated) {
  auto found = entries.find(updated.name);
  if (found == entries.end()) throw EntryDoesNotExist(updated.name, name);
  log.emplace_back(last_id(log), UPDATE, updated.name, updated);
  found->second = std::move(updated);
  update_edited();
}

DataEntry Database::get_entry(std::string entry_name) const {
  auto found = entries.find(entry_name);
  if (found == entries.end()) throw EntryDoesNotExist(entry_name, name);
  return found->second;
}

std::vector<std::string> Database::search_name(std::string name) const {
  std::vector<std::string> found;
  // Names with a common prefix are neighbours in the sorted map, so the walk starts at the first
  // candidate and ends at the first mismatch: "ma" finds "mail" and "map" and stops at "me". An
  // empty prefix matches all names.
  for (auto entry = entries.lower_bound(name);
       entry != entries.end() && entry->first.compare(0, name.size(), name) == 0; ++entry) {
    found.push_back(entry->first);
  }
  return found;
}

void Database::remove_data_entry(std::string name) {
  auto found = entries.find(name);
  if (found == entries.end()) throw EntryDoesNotExist(name, this->name);
  // The record keeps the entry's last state, so it has to be made before the erase invalidates
  // `found`.
  log.emplace_back(last_id(log), REMOVE, name, found->second);
  entries.erase(found);
  update_edited();
}

// Logged as a REMOVE of the old name followed by an ADD of the new one. Both names are checked
// before the first change, so a refusal cannot leave the entry removed; renaming to the same name
// is refused as well. The entry is copied first because the removal destroys the original.
void Database::rename_entry(const std::string& old_name, std::string new_name) {
  auto found = entries.find(old_name);
  if (found == entries.end()) throw EntryDoesNotExist(old_name, name);
  if (entries.count(new_name) != 0) throw EntryAlreadyExists(new_name, name);
  DataEntry moved = found->second;
  moved.name = std::move(new_name);
  remove_data_entry(old_name);
  add_data_entry(std::move(moved));
}

void Database::update_edited() { edited = now(); }

void Database::write(const ombrix_storage::EncryptedStorage& storage, const ombrix_enc::Key& key) {
  // The lock is held until the write has returned. A caller that already holds one uses the other
  // overload.
  const ombrix_storage::WriteLock lock = storage.lock();
  write(storage, key, lock);
}

void Database::write(const ombrix_storage::EncryptedStorage& storage, const ombrix_enc::Key& key,
                     const ombrix_storage::WriteLock& lock) {
  storage.write(lock, serialize(), key);
  // Set only once the storage has returned; if the write throws, the changes still count as
  // unsaved.
  saved = now();
}

// Chains the new records onto the log by rewriting each parent id to the id of the record before
// it; ids and times stay. With an empty log the first record keeps the parent id it came with.
void Database::append_log(std::vector<LogLine> records) {
  read_earlier_records();
  for (LogLine& record : records) {
    if (!log.empty()) record.parent_id = log.back().id;
    log.push_back(std::move(record));
  }
  collapse_log();
}

void Database::collapse_log() {
  read_earlier_records();
  std::vector<RecordView> views;
  views.reserve(log.size());
  for (const LogLine& record : log) views.push_back(view_of(record));
  entries.clear();
  // The views refer to `log`, which must not change until the replay is done. The end hint makes
  // insertion cheap when the indices come in name order; another order would only be slower. An
  // empty log leaves no entries and keeps `edited`.
  for (size_t i : replay(views)) entries.emplace_hint(entries.end(), log[i].entry_name, log[i].entry);
  if (!log.empty()) edited = log.back().t;
}

// Entries carry edit times of their own, which can be later than that of the database.
time_point Database::get_last_edited() const {
  time_point last = edited;
  for (const auto& entry : entries) last = std::max(last, entry.second.edited);
  return last;
}

bool Database::is_unsaved() const {
  const time_point last = get_last_edited();
  return last > instantiated && last > saved;
}

namespace {

// `database` itself, or a copy with its earlier records read.
const Database& with_whole_log(const Database& database, Database& copy) {
  // Avoids a copy when nothing is unread. Otherwise the result refers to `copy`, which the caller
  // must keep for as long as it uses the result.
  if (database.earlier.count == 0) return database;
  copy = database;
  copy.read_earlier_records();
  return copy;
}

}  // namespace

// Edit, save and passphrase change times play no part in the comparison.
bool operator==(const Database& lho, const Database& rho) {
  Database lho_copy;
  Database rho_copy;
  const Database& left = with_whole_log(lho, lho_copy);
  const Database& right = with_whole_log(rho, rho_copy);
  return left.name == right.name && left.log == right.log && left.entries == right.entries;
}

bool operator!=(const Database& lho, const Database& rho) { return !(lho == rho); }

Database load(const std::string& serialized) { return load(std::string_view(serialized)); }

Database load(std::string_view serialized) {
  json::Parser parser;
  simdjson::dom::element document;
  if (!json::parse(parser, serialized, document)) throw DatabaseLoadError();
  return load(document);
}

// Reads the complete log at once and leaves `earlier` empty, unlike load_keeping_parsed_log().
// Entries that are missing or not an object give an empty map, and a missing or non-string member
// reads as empty text.
Database load(simdjson::dom::element document) {
  std::map<std::string, DataEntry> entries;
  simdjson::dom::element entries_value;
  if (json::find_member(document, "entries", entries_value) && entries_value.is_object()) {
    const simdjson::dom::object members = entries_value.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair member : members) {
      // A repeated key ends with its last value.
      entries.insert_or_assign(std::string(member.key), DataEntry(member.value));
    }
  }
  std::vector<LogLine> log;
  for (const RecordView& record : read_log(document)) log.push_back(to_log_line(record));
  const auto text = [&](const char* key) {
    simdjson::dom::element value;
    if (!json::find_member(document, key, value) || !value.is_string()) return std::string_view();
    return value.get_string().value_unsafe();
  };
  Database database(std::string(text("name")), parse_time(text("edited")), std::move(entries));
  database.log = std::move(log);
  database.passphrase_changed = parse_time(text("passphrase_changed"));
  return database;
}

Database read(const ombrix_storage::EncryptedStorage& storage, const ombrix_enc::Key& key) {
  const ombrix_core::SecretString text = storage.read(key);
  return load(std::string_view(text));
}

// ---------------------------------------------------------------- diff

namespace {

std::vector<RecordView> views_of(const std::vector<LogLine>& log) {
  std::vector<RecordView> views;
  views.reserve(log.size());
  for (const LogLine& record : log) views.push_back(view_of(record));
  return views;
}

std::vector<LogLine> lines_of(const std::vector<RecordView>& views) {
  std::vector<LogLine> lines;
  lines.reserve(views.size());
  for (const RecordView& view : views) lines.push_back(to_log_line(view));
  return lines;
}

}  // namespace

Diff diff(const Database& lho_database, const Database& rho_database) {
  Database lho_copy;
  Database rho_copy;
  const Database& lho = with_whole_log(lho_database, lho_copy);
  const Database& rho = with_whole_log(rho_database, rho_copy);
  const DiffViews compared = diff_views(views_of(lho.log), views_of(rho.log));
  // The lists are turned into records of their own, because the views refer to logs that may
  // belong to the local copies.
  Diff result;
  result.common = lines_of(compared.common);
  result.left = lines_of(compared.left);
  result.right = lines_of(compared.right);
  std::map<std::string, Conflict> by_name;
  for (const LogLine& record : result.left) {
    Conflict& conflict = by_name[record.entry_name];
    conflict.entry_name = record.entry_name;
    conflict.left.push_back(record);
  }
  for (const LogLine& record : result.right) {
    const auto found = by_name.find(record.entry_name);
    // Only names changed on both sides can conflict. If the left changed bank and mail and the
    // right mail and wiki, wiki is passed over here, bank is dropped below for want of right
    // records, and mail remains.
    if (found != by_name.end()) found->second.right.push_back(record);
  }
  for (auto& named : by_name) {
    if (!named.second.right.empty()) result.conflicts.push_back(std::move(named.second));
  }
  return result;
}

std::vector<LogLine> merge_order(const Diff& compared) {
  std::vector<LogLine> rest = compared.left;
  rest.insert(rest.end(), compared.right.begin(), compared.right.end());
  // The stable sort keeps left before right where merged_before() prefers neither. Parent ids stay
  // as they were; append_log() sets them when the records join a log.
  std::stable_sort(rest.begin(), rest.end(), [](const LogLine& lho, const LogLine& rho) {
    return merged_before(view_of(lho), view_of(rho));
  });
  return rest;
}

}  // namespace ombrix_data
