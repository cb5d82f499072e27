/*
 * Turns parsed JSON and in-memory entries into views that borrow their text, then copies, sizes,
 * compares and replays log records through those views. Properties from either origin are walked
 * by for_each_property, in ascending key order without duplicates, so a parsed record and an
 * object can be compared directly. The comparisons build on one another: same_text adds the times
 * to same_change, which relies on same_entry, and compare_text falls back on the written JSON. A
 * view must not outlive the entry or the parsed document it was made from.
 */
#include "ombrix/data/record.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

#include "ombrix/data/json.h"
#include "ombrix/data/text_form.h"
#include "document_parts.h"
#include "properties.h"

namespace ombrix_data {

namespace {

using simdjson::dom::element;
using properties::for_each_property;
using properties::Property;
using properties::text_of;

// Gathers views of the names and values, not copies of their text; same_entry needs it for entries
// too large for its fixed arrays.
std::vector<Property> property_list(const EntryView& entry) {
  std::vector<Property> items;
  for_each_property(entry, [&](std::string_view name, std::string_view value) {
    items.emplace_back(name, value);
  });
  return items;
}

// Truncates toward zero as the written form does, so times that print alike compare alike: 1000 ns
// and 1999 ns both give 1.
int64_t micros(time_point time_) { return time_.time_since_epoch().count() / 1000; }

}  // namespace

EntryView::EntryView(const DataEntry& entry)
    : name(entry.name), edited(entry.edited), object_properties(&entry.properties) {}

// A value that is not an object leaves the view at its defaults, with no properties.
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
  // A missing or non-string "edited" leaves the text empty, which parse_time reads as 0, the
  // epoch.
  edited = parse_time(edited_text);
  // Checked after the loop because the last "properties" decides even when it is no object: {"a":
  // "b"} followed by a second "properties" of 1 gives none.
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

// Matches the exact upper-case words; on failure `action` keeps its old value.
bool action_of(std::string_view serialized, LOG_ACTION& action) {
  if (serialized == "ADD") {
    action = ADD;
  } else if (serialized == "REMOVE") {
    action = REMOVE;
  } else if (serialized == "UPDATE") {
    action = UPDATE;
  } else {
    return false;
  }
  return true;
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
        // A repeated "entry" replaces the whole view, so nothing of the earlier one is merged in.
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
  record.t = parse_time(time_text);
  // The action is the one member that must be present and valid. A value that is not an object
  // ends here too, with an empty action text, while other missing members stay empty or become the
  // epoch.
  if (!action_of(action_text, record.action)) throw DatabaseLoadError();
  return record;
}

DataEntry to_data_entry(const EntryView& entry) {
  DataEntry result;
  result.name = std::string(entry.name);
  result.edited = entry.edited;
  for_each_property(entry, [&](std::string_view name, std::string_view value) {
    // Names arrive in ascending order, so the end is the right hint and each insertion avoids a
    // search of the map.
    result.properties.emplace_hint(result.properties.end(), name, value);
  });
  return result;
}

// Copies all the text, so the result may outlive the parsed document.
LogLine to_log_line(const RecordView& record) {
  return LogLine(std::string(record.id), std::string(record.parent_id), record.t, record.action,
                 std::string(record.entry_name), to_data_entry(record.entry));
}

size_t estimated_size(const RecordView& record) {
  size_t size = parts::RECORD_OVERHEAD + parts::ENTRY_OVERHEAD + record.id.size() +
                record.parent_id.size() + record.entry_name.size() + record.entry.name.size();
  for_each_property(record.entry, [&](std::string_view name, std::string_view value) {
    // The 8 covers four quotes, ": " and ", ": a name of 4 bytes and a value of 3 take 15. Escapes
    // are not counted, so the written text can be longer.
    size += name.size() + value.size() + 8;
  });
  return size;
}

// Compares name and properties but not the edited time, which same_text checks itself.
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
    // Counting goes on past the array's end, so that the counts below are the full ones.
    ++left_count;
  });
  for_each_property(rho, [&](std::string_view name, std::string_view value) {
    if (right_count < kFew) right[right_count] = Property(name, value);
    ++right_count;
  });
  if (left_count != right_count) return false;
  // The counts are equal here, so both lists fit their arrays; with nine or more properties the
  // arrays are incomplete and both lists are gathered again.
  if (left_count <= kFew) return std::equal(left, left + left_count, right);
  return property_list(lho) == property_list(rho);
}

// Ignores both times, the record's and its entry's.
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
  ombrix_core::SecretString left;
  ombrix_core::SecretString right;
  append_record_json(left, lho);
  append_record_json(right, rho);
  // Byte order of the written records, which depends on content alone, so swapping the arguments
  // only flips the sign.
  return left.compare(right);
}

// Returns positions in `log`, ordered by entry name rather than by time. For ADD b, ADD c, REMOVE
// c, ADD a the result is 3, 0: a, then b, with c gone.
std::vector<size_t> replay(const std::vector<RecordView>& log) {
  // Replaying forward gives each name the outcome of its last record, so
  // walking backward and keeping only that record decides each name once.
  std::map<std::string_view, size_t> decided;
  std::unordered_set<std::string_view> seen;
  seen.reserve(log.size() / 2 + 1);
  for (size_t i = log.size(); i-- > 0;) {
    // A REMOVE must mark its name as seen too, or an earlier ADD of that name would bring the
    // entry back.
    if (!seen.insert(log[i].entry_name).second) continue;
    if (log[i].action != REMOVE) decided.emplace(log[i].entry_name, i);
  }
  std::vector<size_t> positions;
  positions.reserve(decided.size());
  for (const auto& name : decided) positions.push_back(name.second);
  return positions;
}

}  // namespace ombrix_data
