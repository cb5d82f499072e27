#include "ombrix/data/document.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ombrix/data/json.h"
#include "text_form.h"

namespace ombrix_data {

namespace {

using simdjson::dom::element;

// The text of a string value; the empty text for any other value or none.
std::string_view text_of(const element* value) {
  if (value == nullptr || !value->is_string()) return std::string_view();
  return value->get_string().value_unsafe();
}

using Property = std::pair<std::string_view, std::string_view>;

// The fields of an entry object that DataEntry(parsed) reads; a later
// occurrence of a key replaces an earlier one.
struct EntryFields {
  std::string_view name;
  std::string_view edited;
  simdjson::dom::object properties;
  bool has_properties = false;
};

EntryFields read_entry(const element* parsed) {
  EntryFields fields;
  if (parsed == nullptr || !parsed->is_object()) return fields;
  element properties;
  bool has_properties = false;
  simdjson::dom::object members = parsed->get_object().value_unsafe();
  for (simdjson::dom::key_value_pair member : members) {
    if (member.key == "name") {
      fields.name = text_of(&member.value);
    } else if (member.key == "edited") {
      fields.edited = text_of(&member.value);
    } else if (member.key == "properties") {
      properties = member.value;
      has_properties = true;
    }
  }
  if (has_properties && properties.is_object()) {
    fields.properties = properties.get_object().value_unsafe();
    fields.has_properties = true;
  }
  return fields;
}

// Whether the keys stand in strictly ascending byte order, as in every
// document this system writes; then the members are DataEntry's map as
// they stand.
bool in_key_order(simdjson::dom::object members) {
  bool first = true;
  std::string_view previous;
  for (simdjson::dom::key_value_pair member : members) {
    if (!first && !(previous < member.key)) return false;
    previous = member.key;
    first = false;
  }
  return true;
}

// The properties as DataEntry's map holds them: ascending byte order of the
// keys, each key once with its last value, non-string values as "".
std::vector<Property> property_list(const EntryFields& entry) {
  std::vector<Property> items;
  if (!entry.has_properties) return items;
  for (simdjson::dom::key_value_pair member : entry.properties) {
    items.emplace_back(member.key, text_of(&member.value));
  }
  // Stable, so equal keys keep document order and the last one is the last.
  std::stable_sort(items.begin(), items.end(),
                   [](const Property& a, const Property& b) { return a.first < b.first; });
  std::vector<Property> unique;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i + 1 < items.size() && items[i + 1].first == items[i].first) continue;
    unique.push_back(items[i]);
  }
  return unique;
}

void append_properties(std::string& out, const EntryFields& entry) {
  if (!entry.has_properties) return;
  bool first = true;
  if (in_key_order(entry.properties)) {
    for (simdjson::dom::key_value_pair member : entry.properties) {
      if (!first) out += ", ";
      first = false;
      json::append_string(out, member.key);
      out += ": ";
      json::append_string(out, text_of(&member.value));
    }
    return;
  }
  for (const Property& property : property_list(entry)) {
    if (!first) out += ", ";
    first = false;
    json::append_string(out, property.first);
    out += ": ";
    json::append_string(out, property.second);
  }
}

// DataEntry equality: names and properties.
bool entries_equal(const EntryFields& lho, const EntryFields& rho) {
  if (lho.name != rho.name) return false;
  const bool lho_ordered = !lho.has_properties || in_key_order(lho.properties);
  const bool rho_ordered = !rho.has_properties || in_key_order(rho.properties);
  if (!lho_ordered || !rho_ordered) return property_list(lho) == property_list(rho);
  if (!lho.has_properties || !rho.has_properties) {
    const EntryFields& other = lho.has_properties ? lho : rho;
    return !other.has_properties || other.properties.size() == 0;
  }
  auto left = lho.properties.begin();
  auto right = rho.properties.begin();
  for (; left != lho.properties.end() && right != rho.properties.end(); ++left, ++right) {
    if (left.key() != right.key()) return false;
    const element left_value = left.value();
    const element right_value = right.value();
    if (text_of(&left_value) != text_of(&right_value)) return false;
  }
  return left == lho.properties.end() && right == rho.properties.end();
}

// Appends what DataEntry(*parsed).append_json() appends, or what a default
// entry appends when `parsed` is null.
void append_entry_json(std::string& out, const element* parsed) {
  const EntryFields entry = read_entry(parsed);
  out += "{\"edited\": \"";
  text_form::append_time(out, text_form::read_time(entry.edited));
  out += "\", \"name\": ";
  json::append_string(out, entry.name);
  out += ", \"properties\": {";
  append_properties(out, entry);
  out += "}}";
}

void append_record_json(std::string& out, const ParsedRecord& record,
                        std::string_view parent_id) {
  out += "{\"action\": \"";
  out += serialize(record.action);
  out += "\", \"entry\": ";
  append_entry_json(out, record.has_entry ? &record.entry : nullptr);
  out += ", \"entry_name\": ";
  json::append_string(out, record.entry_name);
  out += ", \"id\": ";
  json::append_string(out, record.id);
  out += ", \"parent_id\": ";
  json::append_string(out, parent_id);
  out += ", \"t\": \"";
  text_form::append_time(out, record.t);
  out += "\"}";
}

// The room that a record takes when written, roughly, from the lengths of
// its texts and those of its entry; checks its action on the way, as
// reading it would.
size_t check_record(element record) {
  size_t size = text_form::RECORD_OVERHEAD + text_form::ENTRY_OVERHEAD;
  std::string_view action;
  if (record.is_object()) {
    simdjson::dom::object members = record.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair member : members) {
      if (member.key == "action") action = text_of(&member.value);
      if (member.value.is_string()) size += text_of(&member.value).size();
      if (member.key != "entry" || !member.value.is_object()) continue;
      simdjson::dom::object fields = member.value.get_object().value_unsafe();
      for (simdjson::dom::key_value_pair field : fields) {
        if (field.value.is_string()) size += text_of(&field.value).size();
        if (field.key != "properties" || !field.value.is_object()) continue;
        simdjson::dom::object properties = field.value.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair property : properties) {
          size += property.key.size() + text_of(&property.value).size() + 8;
        }
      }
    }
  }
  parse_log_action(std::string(action));
  return size;
}

}  // namespace

ParsedRecord::ParsedRecord(element parsed) : value(parsed) {
  std::string_view action_text;
  std::string_view time_text;
  if (parsed.is_object()) {
    // One pass; a later occurrence of a key replaces an earlier one.
    simdjson::dom::object members = parsed.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair member : members) {
      if (member.key == "action") {
        action_text = text_of(&member.value);
      } else if (member.key == "entry") {
        entry = member.value;
        has_entry = true;
      } else if (member.key == "entry_name") {
        entry_name = text_of(&member.value);
      } else if (member.key == "id") {
        id = text_of(&member.value);
      } else if (member.key == "parent_id") {
        parent_id = text_of(&member.value);
      } else if (member.key == "t") {
        time_text = text_of(&member.value);
      }
    }
  }
  t = text_form::read_time(time_text);
  action = parse_log_action(std::string(action_text));
}

bool operator==(const ParsedRecord& lho, const ParsedRecord& rho) {
  return lho.id == rho.id && lho.parent_id == rho.parent_id && lho.action == rho.action &&
         lho.entry_name == rho.entry_name &&
         entries_equal(read_entry(lho.has_entry ? &lho.entry : nullptr),
                       read_entry(rho.has_entry ? &rho.entry : nullptr));
}

bool operator!=(const ParsedRecord& lho, const ParsedRecord& rho) { return !(lho == rho); }

void append_record_json(std::string& out, element parsed) {
  const ParsedRecord record(parsed);
  append_record_json(out, record, record.parent_id);
}

std::vector<ParsedRecord> read_parsed_log(element document) {
  std::vector<ParsedRecord> log;
  element log_value;
  if (!json::find_member(document, "log", log_value) || !log_value.is_array()) return log;
  simdjson::dom::array records = log_value.get_array().value_unsafe();
  log.reserve(records.size());
  for (element record : records) log.emplace_back(record);
  return log;
}

std::string serialize_appended_log(const std::vector<ParsedRecord>& log) {
  // The replay gives each name the outcome of its last record.
  std::map<std::string_view, const ParsedRecord*> entries;
  std::unordered_set<std::string_view> decided;
  size_t estimate = 64;
  for (auto record = log.rbegin(); record != log.rend(); ++record) {
    estimate += check_record(record->value);
    if (!decided.insert(record->entry_name).second) continue;
    if (record->action != REMOVE) entries.emplace(record->entry_name, &*record);
  }

  std::string out;
  out.reserve(estimate);
  out += "{\"edited\": \"";
  text_form::append_time(out, log.empty() ? time_point{} : log.back().t);
  out += "\", \"entries\": {";
  bool first = true;
  for (const auto& entry : entries) {
    if (!first) out += ", ";
    first = false;
    json::append_string(out, entry.first);
    out += ": ";
    append_entry_json(out, entry.second->has_entry ? &entry.second->entry : nullptr);
  }
  out += "}, \"log\": [";
  for (size_t i = 0; i < log.size(); ++i) {
    if (i > 0) out += ", ";
    append_record_json(out, log[i], i == 0 ? log[0].parent_id : log[i - 1].id);
  }
  out += "], \"name\": \"\"}";
  return out;
}

PartlyLoadedDatabase load_keeping_parsed_log(element document) {
  PartlyLoadedDatabase loaded;
  loaded.database = Database(std::string(text_form::member_text(document, "name")),
                             text_form::read_time(text_form::member_text(document, "edited")),
                             text_form::load_entries(document));
  element log_value;
  if (!json::find_member(document, "log", log_value) || !log_value.is_array()) return loaded;

  simdjson::dom::array records = log_value.get_array().value_unsafe();
  size_t count = 0;
  element last;
  for (element record : records) {
    loaded.earlier_size += check_record(record);
    last = record;
    ++count;
  }
  if (count == 0) return loaded;
  loaded.earlier_records = records;
  loaded.earlier_count = count - 1;
  loaded.database.log.emplace_back(last);
  return loaded;
}

std::string serialize(const PartlyLoadedDatabase& loaded) {
  std::string out;
  out.reserve(text_form::estimate_document_size(loaded.database) + loaded.earlier_size);
  text_form::append_document_head(out, loaded.database);
  size_t written = 0;
  if (loaded.earlier_count > 0) {
    for (element record : loaded.earlier_records) {
      if (written == loaded.earlier_count) break;
      if (written > 0) out += ", ";
      append_record_json(out, record);
      ++written;
    }
  }
  for (const LogLine& record : loaded.database.log) {
    if (written > 0) out += ", ";
    record.append_json(out);
    ++written;
  }
  text_form::append_document_tail(out, loaded.database);
  return out;
}

}  // namespace ombrix_data
