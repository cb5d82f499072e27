#include "ombrix/data/data.h"

#include <sodium.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

#include "ombrix/data/json.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/data/record.h"
#include "text_form.h"

namespace ombrix::data {

namespace text_form {

void append_time(ombrix::SecretString& out, time_point time_) {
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
  ombrix::encryption::ensure_sodium();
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

DataEntry::DataEntry(std::string name, Properties properties)
    : name(std::move(name)), properties(std::move(properties)) {}

DataEntry::DataEntry(simdjson::dom::element parsed)
    : DataEntry(to_data_entry(EntryView(parsed))) {}

ombrix::SecretString DataEntry::to_json() const {
  ombrix::SecretString out;
  out.reserve(estimate_entry_size(name, *this));
  append_json(out);
  return out;
}

void DataEntry::append_json(ombrix::SecretString& out) const {
  append_entry_json(out, EntryView(*this));
}

void DataEntry::update_edited() { edited = now(); }

void DataEntry::add_property(std::string name) {
  add_property(std::move(name), ombrix::SecretString());
}

void DataEntry::add_property(std::string name, ombrix::SecretString value) {
  if (properties.count(name) != 0) throw EntryAlreadyHasProperty(name, this->name);
  properties.emplace(std::move(name), std::move(value));
  update_edited();
}

void DataEntry::set_property(std::string name, ombrix::SecretString value) {
  properties.insert_or_assign(std::move(name), std::move(value));
  update_edited();
}

std::vector<std::string> DataEntry::get_property_names() const {
  std::vector<std::string> names;
  names.reserve(properties.size());
  for (const auto& property : properties) names.push_back(property.first);
  return names;
}

ombrix::SecretString DataEntry::get_property_value(std::string name) const {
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

LogLine::LogLine(simdjson::dom::element parsed) {
  const RecordView record = read_record(parsed);
  id = std::string(record.id);
  parent_id = std::string(record.parent_id);
  t = record.t;
  action = record.action;
  entry_name = std::string(record.entry_name);
  entry = to_data_entry(record.entry);
}

ombrix::SecretString LogLine::to_json() const {
  ombrix::SecretString out;
  out.reserve(RECORD_OVERHEAD + entry_name.size() + estimate_entry_size(entry.name, entry));
  append_json(out);
  return out;
}

void LogLine::append_json(ombrix::SecretString& out) const { append_record_json(out, view_of(*this)); }

bool operator==(const LogLine& lho, const LogLine& rho) {
  return same_change(view_of(lho), view_of(rho));
}

bool operator!=(const LogLine& lho, const LogLine& rho) { return !(lho == rho); }

// ---------------------------------------------------------------- Database

Database::Database() : instantiated(now()) {}

Database::Database(std::string name, time_point edited, std::map<std::string, DataEntry> entries)
    : name(std::move(name)), entries(std::move(entries)), edited(edited), instantiated(now()) {}

ombrix::SecretString Database::serialize() const {
  DocumentWriter writer(edited, text_form::estimate_document_size(*this));
  for (const auto& entry : entries) writer.add_entry(entry.first, EntryView(entry.second));
  for (const LogLine& record : log) writer.add_record(view_of(record));
  return writer.finish(name);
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

void Database::collapse_log() {
  std::vector<RecordView> views;
  views.reserve(log.size());
  for (const LogLine& record : log) views.push_back(view_of(record));
  entries.clear();
  for (size_t i : replay(views)) entries.emplace_hint(entries.end(), log[i].entry_name, log[i].entry);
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

Database load(std::string_view serialized) {
  json::Parser parser;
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

}  // namespace ombrix::data
