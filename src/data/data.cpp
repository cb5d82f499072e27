#include "ombrix/data/data.h"

#include <sodium.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "ombrix/data/json.h"
#include "text_form.h"

namespace ombrix_data {

namespace text_form {

void append_time(std::string& out, time_point time_) {
  // to_chars, not the stream that serialize() builds for every call: the
  // document writes two time stamps per record.
  const int64_t micros = time_.time_since_epoch().count() / 1000;
  char buffer[24];
  std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, micros);
  out.append(buffer, result.ptr);
}

time_point read_time(std::string_view text) {
  constexpr int64_t max_micros = std::numeric_limits<int64_t>::max() / 1000;
  int64_t micros = 0;
  const char* end = text.data() + text.size();
  std::from_chars_result result = std::from_chars(text.data(), end, micros);
  if (result.ec == std::errc() && result.ptr == end && micros <= max_micros &&
      micros >= -max_micros) {
    return time_point(std::chrono::nanoseconds(micros * 1000));
  }
  return parse_time(std::string(text));
}

std::string_view member_text(simdjson::dom::element object, std::string_view key) {
  simdjson::dom::element value;
  if (!json::find_member(object, key, value) || !value.is_string()) return std::string_view();
  return value.get_string().value_unsafe();
}

size_t estimate_entry_size(const std::string& key, const DataEntry& entry) {
  size_t size = ENTRY_OVERHEAD + key.size() + entry.name.size();
  for (const auto& property : entry.properties) {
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

void append_document_head(std::string& out, const Database& database) {
  out += "{\"edited\": \"";
  append_time(out, database.edited);
  out += "\", \"entries\": {";
  bool first = true;
  for (const auto& entry : database.entries) {
    if (!first) out += ", ";
    first = false;
    json::append_string(out, entry.first);
    out += ": ";
    entry.second.append_json(out);
  }
  out += "}, \"log\": [";
}

void append_document_tail(std::string& out, const Database& database) {
  out += "], \"name\": ";
  json::append_string(out, database.name);
  out += '}';
}

}  // namespace text_form

namespace {

using text_form::append_time;
using text_form::estimate_entry_size;
using text_form::read_time;
using text_form::RECORD_OVERHEAD;

std::string member_string(simdjson::dom::element object, std::string_view key) {
  return std::string(text_form::member_text(object, key));
}

// A fresh record id: four random 32-bit words as 8 lower-case hex digits each.
std::string random_id() {
  ombrix_enc::ensure_sodium();
  char buffer[33];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(buffer + 8 * i, 9, "%08x", static_cast<unsigned>(randombytes_random()));
  }
  return std::string(buffer, 32);
}

// The id that a record appended now takes as its parent id.
std::string last_id(const std::vector<LogLine>& log) {
  return log.empty() ? std::string() : log.back().id;
}

}  // namespace

// ---------------------------------------------------------------- DataEntry

DataEntry::DataEntry(std::string name, std::map<std::string, std::string> properties)
    : name(std::move(name)), properties(std::move(properties)) {}

DataEntry::DataEntry(simdjson::dom::element parsed) {
  name = member_string(parsed, "name");
  edited = read_time(text_form::member_text(parsed, "edited"));
  simdjson::dom::element members_value;
  if (!json::find_member(parsed, "properties", members_value) || !members_value.is_object()) {
    return;
  }
  simdjson::dom::object members = members_value.get_object().value_unsafe();
  for (simdjson::dom::key_value_pair member : members) {
    // Assignment, so that a repeated key ends with its last value.
    properties.insert_or_assign(properties.end(), std::string(member.key),
                                json::string_value(member.value));
  }
}

std::string DataEntry::to_json() const {
  std::string out;
  out.reserve(estimate_entry_size(name, *this));
  append_json(out);
  return out;
}

void DataEntry::append_json(std::string& out) const {
  out += "{\"edited\": \"";
  append_time(out, edited);
  out += "\", \"name\": ";
  json::append_string(out, name);
  out += ", \"properties\": {";
  bool first = true;
  for (const auto& property : properties) {
    if (!first) out += ", ";
    first = false;
    json::append_string(out, property.first);
    out += ": ";
    json::append_string(out, property.second);
  }
  out += "}}";
}

void DataEntry::update_edited() { edited = now(); }

void DataEntry::add_property(std::string name) { add_property(std::move(name), std::string()); }

void DataEntry::add_property(std::string name, std::string value) {
  if (properties.count(name) != 0) throw EntryAlreadyHasProperty(name, this->name);
  properties.emplace(std::move(name), std::move(value));
  update_edited();
}

void DataEntry::set_property(std::string name, std::string value) {
  properties.insert_or_assign(std::move(name), std::move(value));
  update_edited();
}

std::vector<std::string> DataEntry::get_property_names() const {
  std::vector<std::string> names;
  names.reserve(properties.size());
  for (const auto& property : properties) names.push_back(property.first);
  return names;
}

std::string DataEntry::get_property_value(std::string name) const {
  auto found = properties.find(name);
  if (found == properties.end()) throw PropertyDoesNotExist(name, this->name);
  return found->second;
}

void DataEntry::remove_property(std::string name) {
  auto found = properties.find(name);
  if (found == properties.end()) throw PropertyDoesNotExist(name, this->name);
  properties.erase(found);
  update_edited();
}

bool operator==(const DataEntry& lho, const DataEntry& rho) {
  return lho.name == rho.name && lho.properties == rho.properties;
}

bool operator!=(const DataEntry& lho, const DataEntry& rho) { return !(lho == rho); }

// ---------------------------------------------------------------- LogLine

std::string serialize(LOG_ACTION action) {
  switch (action) {
    case ADD: return "ADD";
    case REMOVE: return "REMOVE";
    case UPDATE: return "UPDATE";
  }
  return std::string();
}

LOG_ACTION parse_log_action(std::string serialized) {
  if (serialized == "ADD") return ADD;
  if (serialized == "REMOVE") return REMOVE;
  if (serialized == "UPDATE") return UPDATE;
  throw DatabaseLoadError();
}

LogLine::LogLine(std::string parent_id, LOG_ACTION action, std::string entry_name,
                 DataEntry entry)
    : parent_id(std::move(parent_id)),
      action(action),
      entry_name(std::move(entry_name)),
      entry(std::move(entry)) {
  t = now();
  id = random_id();
}

LogLine::LogLine(simdjson::dom::element parsed)
    : id(member_string(parsed, "id")),
      parent_id(member_string(parsed, "parent_id")),
      t(read_time(text_form::member_text(parsed, "t"))),
      action(parse_log_action(member_string(parsed, "action"))),
      entry_name(member_string(parsed, "entry_name")) {
  simdjson::dom::element entry_value;
  if (json::find_member(parsed, "entry", entry_value)) entry = DataEntry(entry_value);
}

std::string LogLine::to_json() const {
  std::string out;
  out.reserve(RECORD_OVERHEAD + entry_name.size() + estimate_entry_size(entry.name, entry));
  append_json(out);
  return out;
}

void LogLine::append_json(std::string& out) const {
  out += "{\"action\": \"";
  out += serialize(action);
  out += "\", \"entry\": ";
  entry.append_json(out);
  out += ", \"entry_name\": ";
  json::append_string(out, entry_name);
  out += ", \"id\": ";
  json::append_string(out, id);
  out += ", \"parent_id\": ";
  json::append_string(out, parent_id);
  out += ", \"t\": \"";
  append_time(out, t);
  out += "\"}";
}

bool operator==(const LogLine& lho, const LogLine& rho) {
  return lho.id == rho.id && lho.parent_id == rho.parent_id && lho.action == rho.action &&
         lho.entry_name == rho.entry_name && lho.entry == rho.entry;
}

bool operator!=(const LogLine& lho, const LogLine& rho) { return !(lho == rho); }

// ---------------------------------------------------------------- Database

Database::Database() : instantiated(now()) {}

Database::Database(std::string name, time_point edited, std::map<std::string, DataEntry> entries)
    : name(std::move(name)), entries(std::move(entries)), edited(edited), instantiated(now()) {}

std::string Database::serialize() const {
  std::string out;
  out.reserve(text_form::estimate_document_size(*this));
  text_form::append_document_head(out, *this);
  bool first = true;
  for (const LogLine& record : log) {
    if (!first) out += ", ";
    first = false;
    record.append_json(out);
  }
  text_form::append_document_tail(out, *this);
  return out;
}

std::vector<std::string> Database::get_entry_keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(entry.first);
  return keys;
}

void Database::add_data_entry(DataEntry entry) {
  if (entries.count(entry.name) != 0) throw EntryAlreadyExists(entry.name, name);
  log.emplace_back(last_id(log), ADD, entry.name, entry);
  std::string key = entry.name;
  entries.emplace(std::move(key), std::move(entry));
  edited = now();
}

void Database::update_entry(DataEntry updated) {
  auto found = entries.find(updated.name);
  if (found == entries.end()) throw EntryDoesNotExist(updated.name, name);
  log.emplace_back(last_id(log), UPDATE, updated.name, updated);
  found->second = std::move(updated);
  edited = now();
}

DataEntry Database::get_entry(std::string entry_name) const {
  auto found = entries.find(entry_name);
  if (found == entries.end()) throw EntryDoesNotExist(entry_name, name);
  return found->second;
}

std::vector<std::string> Database::search_name(std::string name) const {
  // Keys with the prefix form one contiguous run starting at the prefix.
  std::vector<std::string> names;
  for (auto it = entries.lower_bound(name); it != entries.end(); ++it) {
    if (it->first.compare(0, name.size(), name) != 0) break;
    names.push_back(it->first);
  }
  return names;
}

void Database::remove_data_entry(std::string name) {
  auto found = entries.find(name);
  if (found == entries.end()) throw EntryDoesNotExist(name, this->name);
  log.emplace_back(last_id(log), REMOVE, name, found->second);
  entries.erase(found);
  edited = now();
}

void Database::update_edited() { edited = now(); }

void Database::write(const ombrix_storage::WriteLock& lock,
                     ombrix_storage::EncryptedStorage storage, ombrix_enc::Key key) {
  storage.write(lock, serialize(), std::move(key));
  saved = now();
}

void Database::append_log(std::vector<LogLine> records) {
  log.reserve(log.size() + records.size());
  for (LogLine& record : records) {
    if (log.empty()) {
      log.push_back(std::move(record));
      continue;
    }
    std::string parent = log.back().id;
    log.push_back(std::move(record));
    log.back().parent_id = std::move(parent);
  }
  collapse_log();
}

void Database::collapse_log() {
  // Replaying forward gives each name the outcome of its last record, so
  // walking backward and taking only that record copies each entry once.
  entries.clear();
  std::unordered_set<std::string_view> decided;
  for (auto record = log.rbegin(); record != log.rend(); ++record) {
    if (!decided.insert(record->entry_name).second) continue;
    if (record->action != REMOVE) entries.emplace(record->entry_name, record->entry);
  }
  if (!log.empty()) edited = log.back().t;
}

time_point Database::get_last_edited() const {
  time_point latest = edited;
  for (const auto& entry : entries) {
    if (entry.second.edited > latest) latest = entry.second.edited;
  }
  return latest;
}

bool Database::is_unsaved() const {
  time_point last = get_last_edited();
  return last > instantiated && last > saved;
}

bool operator==(const Database& lho, const Database& rho) {
  return lho.name == rho.name && lho.log == rho.log && lho.entries == rho.entries;
}

bool operator!=(const Database& lho, const Database& rho) { return !(lho == rho); }

Database load(const std::string& serialized) {
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  if (!json::parse(parser, serialized, document)) throw DatabaseLoadError();
  return load(document);
}

Database load(simdjson::dom::element document) {
  std::map<std::string, DataEntry> entries = text_form::load_entries(document);

  std::vector<LogLine> log;
  simdjson::dom::element log_value;
  if (json::find_member(document, "log", log_value) && log_value.is_array()) {
    simdjson::dom::array records = log_value.get_array().value_unsafe();
    log.reserve(records.size());
    for (simdjson::dom::element record : records) log.emplace_back(record);
  }

  Database database(member_string(document, "name"),
                    read_time(text_form::member_text(document, "edited")), std::move(entries));
  database.log = std::move(log);
  return database;
}

Database read(ombrix_storage::EncryptedStorage storage, ombrix_enc::Key key) {
  return load(storage.read(std::move(key)));
}

Diff diff(const Database& lho, const Database& rho) {
  Diff result;
  // Positions of the one-sided records per entry name; records are copied
  // into conflicts only for names that both sides touched.
  std::map<std::string_view, std::pair<std::vector<size_t>, std::vector<size_t>>> touched;
  size_t common_count = 0;
  for (size_t i = 0; i < lho.log.size(); ++i) {
    const LogLine& record = lho.log[i];
    if (i < rho.log.size() && rho.log[i] == record) {
      result.common.push_back(record);
      ++common_count;
    } else {
      result.left.push_back(record);
      touched[record.entry_name].first.push_back(i);
    }
  }
  for (size_t j = common_count; j < rho.log.size(); ++j) {
    const LogLine& record = rho.log[j];
    result.right.push_back(record);
    auto found = touched.find(record.entry_name);
    if (found != touched.end()) found->second.second.push_back(j);
  }
  for (const auto& name : touched) {
    const auto& positions = name.second;
    if (positions.first.empty() || positions.second.empty()) continue;
    Conflict conflict;
    conflict.entry_name = std::string(name.first);
    for (size_t i : positions.first) conflict.left.push_back(lho.log[i]);
    for (size_t j : positions.second) conflict.right.push_back(rho.log[j]);
    result.conflicts.push_back(std::move(conflict));
  }
  return result;
}

}  // namespace ombrix_data
