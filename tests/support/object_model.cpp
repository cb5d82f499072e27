#include "object_model.h"

#include <map>
#include <utility>

#include "ombrix/data/json.h"
#include "ombrix/data/record.h"
#include "ombrix/data/text_form.h"

namespace ombrix_data {

bool operator==(const DataEntry& lho, const DataEntry& rho) {
  return same_entry(EntryView(lho), EntryView(rho));
}

bool operator!=(const DataEntry& lho, const DataEntry& rho) { return !(lho == rho); }

bool operator==(const LogLine& lho, const LogLine& rho) {
  return same_change(view_of(lho), view_of(rho));
}

bool operator!=(const LogLine& lho, const LogLine& rho) { return !(lho == rho); }

bool operator==(const Database& lho, const Database& rho) {
  return lho.name == rho.name && lho.log == rho.log && lho.entries == rho.entries;
}

bool operator!=(const Database& lho, const Database& rho) { return !(lho == rho); }

std::optional<LogLine> read_line(simdjson::dom::element parsed) {
  RecordView record;
  if (!read_record(parsed, record)) return std::nullopt;
  return to_log_line(record);
}

ombrix_core::SecretString to_json(const LogLine& record) {
  ombrix_core::SecretString out;
  append_record_json(out, view_of(record));
  return out;
}

std::optional<Database> load(std::string_view serialized) {
  json::Parser parser;
  simdjson::dom::element document;
  if (!json::parse(parser, serialized, document)) return std::nullopt;
  return load(document);
}

std::optional<Database> load(simdjson::dom::element document) {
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
  simdjson::dom::element log_value;
  if (json::find_member(document, "log", log_value) && log_value.is_array()) {
    const simdjson::dom::array records = log_value.get_array().value_unsafe();
    for (simdjson::dom::element parsed : records) {
      std::optional<LogLine> record = read_line(parsed);
      if (!record) return std::nullopt;
      log.push_back(std::move(*record));
    }
  }
  const auto text = [&](const char* key) {
    simdjson::dom::element value;
    if (!json::find_member(document, key, value) || !value.is_string()) return std::string_view();
    return value.get_string().value_unsafe();
  };
  Database database(std::string(text("name")), parse_time(text("edited")), std::move(entries));
  database.log = std::move(log);
  return database;
}

void collapse_log(Database& database) {
  std::vector<RecordView> views;
  views.reserve(database.log.size());
  for (const LogLine& record : database.log) views.push_back(view_of(record));
  database.entries.clear();
  for (size_t i : replay(views)) {
    database.entries.emplace_hint(database.entries.end(), database.log[i].entry_name,
                                  database.log[i].entry);
  }
  if (!database.log.empty()) database.edited = database.log.back().t;
}

std::vector<std::string> entry_keys(const Database& database) {
  std::vector<std::string> keys;
  for (const auto& entry : database.entries) keys.push_back(entry.first);
  return keys;
}

}  // namespace ombrix_data
