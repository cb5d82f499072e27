#include "ombrix/data/data.h"

#include <sodium.h>

#include <cstdio>
#include <utility>

#include "document_parts.h"
#include "ombrix/data/record.h"
#include "ombrix/data/text_form.h"
#include "ombrix/encryption/encryption.h"

namespace ombrix_data {


namespace {

using parts::estimate_entry_size;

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

// ---------------------------------------------------------------- LogLine

std::string serialize(LOG_ACTION action) {
  switch (action) {
    case ADD: return "ADD";
    case REMOVE: return "REMOVE";
    case UPDATE: return "UPDATE";
  }
  return std::string();
}

std::optional<LOG_ACTION> parse_log_action(std::string_view serialized) {
  if (serialized == "ADD") return ADD;
  if (serialized == "REMOVE") return REMOVE;
  if (serialized == "UPDATE") return UPDATE;
  return std::nullopt;
}

LogLine::LogLine(std::string parent_id, LOG_ACTION action, std::string entry_name,
                 DataEntry entry)
    : LogLine(random_id(), std::move(parent_id), now(), action, std::move(entry_name),
              std::move(entry)) {}

LogLine::LogLine(std::string id, std::string parent_id, time_point t, LOG_ACTION action,
                 std::string entry_name, DataEntry entry)
    : id(std::move(id)),
      parent_id(std::move(parent_id)),
      t(t),
      action(action),
      entry_name(std::move(entry_name)),
      entry(std::move(entry)) {}

// ---------------------------------------------------------------- Database

Database::Database(std::string name, time_point edited, std::map<std::string, DataEntry> entries)
    : name(std::move(name)), entries(std::move(entries)), edited(edited) {}

ombrix_core::SecretString Database::serialize() const {
  DocumentWriter writer(edited, parts::estimate_document_size(*this));
  for (const auto& entry : entries) writer.add_entry(entry.first, EntryView(entry.second));
  for (const LogLine& record : log) writer.add_record(view_of(record));
  return writer.finish(name);
}

EntryChange Database::add_data_entry(DataEntry entry) {
  if (entries.count(entry.name) != 0) return EntryChange::kEntryExists;
  log.emplace_back(last_id(log), ADD, entry.name, entry);
  std::string key = entry.name;
  entries.emplace(std::move(key), std::move(entry));
  edited = now();
  return EntryChange::kMade;
}

EntryChange Database::update_entry(DataEntry updated) {
  auto found = entries.find(updated.name);
  if (found == entries.end()) return EntryChange::kNoEntry;
  log.emplace_back(last_id(log), UPDATE, updated.name, updated);
  found->second = std::move(updated);
  edited = now();
  return EntryChange::kMade;
}

const DataEntry* Database::find_entry(const std::string& entry_name) const {
  auto found = entries.find(entry_name);
  return found == entries.end() ? nullptr : &found->second;
}

EntryChange Database::remove_data_entry(const std::string& name) {
  auto found = entries.find(name);
  if (found == entries.end()) return EntryChange::kNoEntry;
  log.emplace_back(last_id(log), REMOVE, name, found->second);
  entries.erase(found);
  edited = now();
  return EntryChange::kMade;
}

EntryChange Database::rename_entry(const std::string& old_name, std::string new_name) {
  auto found = entries.find(old_name);
  if (found == entries.end()) return EntryChange::kNoEntry;
  if (entries.count(new_name) != 0) return EntryChange::kEntryExists;
  DataEntry moved = found->second;
  moved.name = std::move(new_name);
  remove_data_entry(old_name);
  return add_data_entry(std::move(moved));
}

}  // namespace ombrix_data
