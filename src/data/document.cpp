#include "ombrix/data/document.h"

#include <algorithm>
#include <string_view>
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

// The properties object of an entry as DataEntry reads it into its map:
// ascending byte order of the keys, each key once with its last value.
void append_properties(std::string& out, simdjson::dom::object members) {
  // Documents written by this system list each key once, in order; only
  // other documents need the sorting.
  bool ordered = true;
  bool first = true;
  std::string_view previous;
  for (simdjson::dom::key_value_pair member : members) {
    if (!first && !(previous < member.key)) {
      ordered = false;
      break;
    }
    previous = member.key;
    first = false;
  }

  if (ordered) {
    first = true;
    for (simdjson::dom::key_value_pair member : members) {
      if (!first) out += ", ";
      first = false;
      json::append_string(out, member.key);
      out += ": ";
      json::append_string(out, text_of(&member.value));
    }
    return;
  }

  std::vector<std::pair<std::string_view, std::string_view>> items;
  for (simdjson::dom::key_value_pair member : members) {
    items.emplace_back(member.key, text_of(&member.value));
  }
  // Stable, so equal keys keep document order and the last one is the last.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  first = true;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i + 1 < items.size() && items[i + 1].first == items[i].first) continue;
    if (!first) out += ", ";
    first = false;
    json::append_string(out, items[i].first);
    out += ": ";
    json::append_string(out, items[i].second);
  }
}

// Appends what DataEntry(*parsed).append_json() appends, or what a default
// entry appends when `parsed` is null.
void append_entry_json(std::string& out, const element* parsed) {
  std::string_view name;
  std::string_view edited;
  element properties;
  bool has_properties = false;
  if (parsed != nullptr && parsed->is_object()) {
    // One pass; a later occurrence of a key replaces an earlier one.
    simdjson::dom::object members = parsed->get_object().value_unsafe();
    for (simdjson::dom::key_value_pair member : members) {
      if (member.key == "name") {
        name = text_of(&member.value);
      } else if (member.key == "edited") {
        edited = text_of(&member.value);
      } else if (member.key == "properties") {
        properties = member.value;
        has_properties = true;
      }
    }
  }
  out += "{\"edited\": \"";
  text_form::append_time(out, text_form::read_time(edited));
  out += "\", \"name\": ";
  json::append_string(out, name);
  out += ", \"properties\": {";
  if (has_properties && properties.is_object()) {
    simdjson::dom::object members = properties.get_object().value_unsafe();
    append_properties(out, members);
  }
  out += "}}";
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

void append_record_json(std::string& out, element parsed) {
  std::string_view action;
  std::string_view entry_name;
  std::string_view id;
  std::string_view parent_id;
  std::string_view t;
  element entry;
  bool has_entry = false;
  if (parsed.is_object()) {
    // One pass; a later occurrence of a key replaces an earlier one.
    simdjson::dom::object members = parsed.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair member : members) {
      if (member.key == "action") {
        action = text_of(&member.value);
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
        t = text_of(&member.value);
      }
    }
  }
  const LOG_ACTION checked_action = parse_log_action(std::string(action));
  out += "{\"action\": \"";
  out += serialize(checked_action);
  out += "\", \"entry\": ";
  append_entry_json(out, has_entry ? &entry : nullptr);
  out += ", \"entry_name\": ";
  json::append_string(out, entry_name);
  out += ", \"id\": ";
  json::append_string(out, id);
  out += ", \"parent_id\": ";
  json::append_string(out, parent_id);
  out += ", \"t\": \"";
  text_form::append_time(out, text_form::read_time(t));
  out += "\"}";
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
