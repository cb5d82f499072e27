#include "ombrix/data/record.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

#include "ombrix/data/json.h"
#include "text_form.h"

namespace ombrix::data {

namespace {

using simdjson::dom::element;
using Property = std::pair<std::string_view, std::string_view>;

// The text of a string value; the empty text for any other value.
std::string_view text_of(element value) {
  if (!value.is_string()) return std::string_view();
  return value.get_string().value_unsafe();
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

// Parsed properties as DataEntry's map holds them: ascending byte order of
// the keys, each key once with its last value, non-string values as "".
std::vector<Property> sorted_properties(simdjson::dom::object members) {
  std::vector<Property> items;
  for (simdjson::dom::key_value_pair member : members) {
    items.emplace_back(member.key, text_of(member.value));
  }
  // Stable, so equal keys keep document order and the last one is the last.
  std::stable_sort(items.begin(), items.end(),
                   [](const Property& a, const Property& b) { return a.first < b.first; });
  std::vector<Property> unique;
  unique.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (i + 1 < items.size() && items[i + 1].first == items[i].first) continue;
    unique.push_back(items[i]);
  }
  return unique;
}

// Calls visit(name, value) for each property of `entry` as DataEntry's map
// holds it. The common cases (objects, documents this system wrote) need no
// copy of the list.
template <class Visit>
void for_each_property(const EntryView& entry, Visit&& visit) {
  if (entry.object_properties != nullptr) {
    for (const auto& property : *entry.object_properties) visit(property.first, property.second);
    return;
  }
  if (!entry.has_parsed_properties) return;
  if (in_key_order(entry.parsed_properties)) {
    for (simdjson::dom::key_value_pair member : entry.parsed_properties) {
      visit(member.key, text_of(member.value));
    }
    return;
  }
  for (const Property& property : sorted_properties(entry.parsed_properties)) {
    visit(property.first, property.second);
  }
}

std::vector<Property> property_list(const EntryView& entry) {
  std::vector<Property> items;
  for_each_property(entry, [&](std::string_view name, std::string_view value) {
    items.emplace_back(name, value);
  });
  return items;
}

int64_t micros(time_point time_) { return time_.time_since_epoch().count() / 1000; }

}  // namespace

EntryView::EntryView(const DataEntry& entry)
    : name(entry.name), edited(entry.edited), object_properties(&entry.properties) {}

EntryView::EntryView(element parsed) {
  if (!parsed.is_object()) return;
  std::string_view edited_text;
  element properties;
  bool has_properties = false;
  // One pass; a later occurrence of a key replaces an earlier one.
  simdjson::dom::object members = parsed.get_object().value_unsafe();
  for (simdjson::dom::key_value_pair member : members) {
    if (member.key == "name") {
      name = text_of(member.value);
    } else if (member.key == "edited") {
      edited_text = text_of(member.value);
    } else if (member.key == "properties") {
      properties = member.value;
      has_properties = true;
    }
  }
  edited = text_form::read_time(edited_text);
  if (has_properties && properties.is_object()) {
    parsed_properties = properties.get_object().value_unsafe();
    has_parsed_properties = true;
  }
}

RecordView view_of(const LogLine& record) {
  RecordView view;
  view.id = record.id;
  view.parent_id = record.parent_id;
  view.t = record.t;
  view.action = record.action;
  view.entry_name = record.entry_name;
  view.entry = EntryView(record.entry);
  return view;
}

RecordView read_record(element parsed) {
  RecordView record;
  std::string_view action_text;
  std::string_view time_text;
  if (parsed.is_object()) {
    // One pass; a later occurrence of a key replaces an earlier one.
    simdjson::dom::object members = parsed.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair member : members) {
      if (member.key == "action") {
        action_text = text_of(member.value);
      } else if (member.key == "entry") {
        record.entry = EntryView(member.value);
      } else if (member.key == "entry_name") {
        record.entry_name = text_of(member.value);
      } else if (member.key == "id") {
        record.id = text_of(member.value);
      } else if (member.key == "parent_id") {
        record.parent_id = text_of(member.value);
      } else if (member.key == "t") {
        time_text = text_of(member.value);
      }
    }
  }
  record.t = text_form::read_time(time_text);
  record.action = parse_log_action(std::string(action_text));
  return record;
}

DataEntry to_data_entry(const EntryView& entry) {
  DataEntry result;
  result.name = std::string(entry.name);
  result.edited = entry.edited;
  for_each_property(entry, [&](std::string_view name, std::string_view value) {
    result.properties.emplace_hint(result.properties.end(), name, value);
  });
  return result;
}

void append_entry_json(ombrix::SecretString& out, const EntryView& entry) {
  out += "{\"edited\": \"";
  text_form::append_time(out, entry.edited);
  out += "\", \"name\": ";
  json::append_string(out, entry.name);
  out += ", \"properties\": {";
  bool first = true;
  for_each_property(entry, [&](std::string_view name, std::string_view value) {
    if (!first) out += ", ";
    first = false;
    json::append_string(out, name);
    out += ": ";
    json::append_string(out, value);
  });
  out += "}}";
}

void append_record_json(ombrix::SecretString& out, const RecordView& record,
                        RecordMembers members) {
  out += "{\"action\": \"";
  out += serialize(record.action);
  out += "\", \"entry\": ";
  append_entry_json(out, record.entry);
  if (members == RecordMembers::kHistory) {
    out += ", \"t\": \"";
    text_form::append_time(out, record.t);
    out += "\"}";
    return;
  }
  out += ", \"entry_name\": ";
  json::append_string(out, record.entry_name);
  out += ", \"id\": ";
  json::append_string(out, record.id);
  out += ", \"parent_id\": ";
  json::append_string(out, record.parent_id);
  out += ", \"t\": \"";
  text_form::append_time(out, record.t);
  out += "\"}";
}

size_t estimated_size(const RecordView& record) {
  size_t size = text_form::RECORD_OVERHEAD + text_form::ENTRY_OVERHEAD + record.id.size() +
                record.parent_id.size() + record.entry_name.size() + record.entry.name.size();
  for_each_property(record.entry, [&](std::string_view name, std::string_view value) {
    size += name.size() + value.size() + 8;
  });
  return size;
}

bool same_entry(const EntryView& lho, const EntryView& rho) {
  if (lho.name != rho.name) return false;
  if (lho.object_properties != nullptr && rho.object_properties != nullptr) {
    return *lho.object_properties == *rho.object_properties;
  }
  // The merge compares a record of each shared position; entries hold a few
  // properties, which are compared without allocating.
  constexpr size_t kFew = 8;
  Property left[kFew];
  Property right[kFew];
  size_t left_count = 0;
  size_t right_count = 0;
  for_each_property(lho, [&](std::string_view name, std::string_view value) {
    if (left_count < kFew) left[left_count] = Property(name, value);
    ++left_count;
  });
  for_each_property(rho, [&](std::string_view name, std::string_view value) {
    if (right_count < kFew) right[right_count] = Property(name, value);
    ++right_count;
  });
  if (left_count != right_count) return false;
  if (left_count <= kFew) return std::equal(left, left + left_count, right);
  return property_list(lho) == property_list(rho);
}

bool same_change(const RecordView& lho, const RecordView& rho) {
  return lho.id == rho.id && lho.parent_id == rho.parent_id && lho.action == rho.action &&
         lho.entry_name == rho.entry_name && same_entry(lho.entry, rho.entry);
}

bool same_text(const RecordView& lho, const RecordView& rho) {
  return micros(lho.t) == micros(rho.t) && micros(lho.entry.edited) == micros(rho.entry.edited) &&
         same_change(lho, rho);
}

int compare_text(const RecordView& lho, const RecordView& rho) {
  if (same_text(lho, rho)) return 0;
  // Records differ in content under one id only in damaged or hand-made
  // logs, so writing both is no cost that matters.
  ombrix::SecretString left;
  ombrix::SecretString right;
  append_record_json(left, lho);
  append_record_json(right, rho);
  return left.compare(right);
}

std::vector<size_t> replay(const std::vector<RecordView>& log) {
  // Replaying forward gives each name the outcome of its last record, so
  // walking backward and keeping only that record decides each name once.
  std::map<std::string_view, size_t> decided;
  std::unordered_set<std::string_view> seen;
  seen.reserve(log.size() / 2 + 1);
  for (size_t i = log.size(); i-- > 0;) {
    if (!seen.insert(log[i].entry_name).second) continue;
    if (log[i].action != REMOVE) decided.emplace(log[i].entry_name, i);
  }
  std::vector<size_t> positions;
  positions.reserve(decided.size());
  for (const auto& name : decided) positions.push_back(name.second);
  return positions;
}

DocumentWriter::DocumentWriter(time_point edited, size_t size_hint) {
  out_.reserve(size_hint);
  out_ += "{\"edited\": \"";
  text_form::append_time(out_, edited);
  out_ += "\", \"entries\": {";
}

void DocumentWriter::add_entry(std::string_view key, const EntryView& entry) {
  if (!first_) out_ += ", ";
  first_ = false;
  json::append_string(out_, key);
  out_ += ": ";
  append_entry_json(out_, entry);
}

void DocumentWriter::end_entries() {
  if (in_log_) return;
  out_ += "}, \"log\": [";
  in_log_ = true;
  first_ = true;
}

void DocumentWriter::add_record(const RecordView& record) {
  end_entries();
  if (!first_) out_ += ", ";
  first_ = false;
  append_record_json(out_, record);
}

void DocumentWriter::add_record_text(std::string_view records) {
  end_entries();
  if (!first_) out_ += ", ";
  first_ = false;
  out_ += records;
}

ombrix::SecretString DocumentWriter::finish(std::string_view name) {
  end_entries();
  out_ += "], \"name\": ";
  json::append_string(out_, name);
  out_ += '}';
  return std::move(out_);
}

}  // namespace ombrix::data
