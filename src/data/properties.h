#ifndef OMBRIX_DATA_PROPERTIES_H
#define OMBRIX_DATA_PROPERTIES_H

#include <simdjson.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "ombrix/data/record.h"

// An entry's properties as DataEntry's map holds them, read from either
// origin of an EntryView; shared by the record views and the writer. Not part
// of the public headers.
namespace ombrix_data::properties {

using Property = std::pair<std::string_view, std::string_view>;

// The text of a string value; the empty text for any other value.
inline std::string_view text_of(simdjson::dom::element value) {
  if (!value.is_string()) return std::string_view();
  return value.get_string().value_unsafe();
}

// Whether the keys stand in strictly ascending byte order, as in every
// document this system writes; then the members are DataEntry's map as
// they stand.
inline bool in_key_order(simdjson::dom::object members) {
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
inline std::vector<Property> sorted_properties(simdjson::dom::object members) {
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

}  // namespace ombrix_data::properties

#endif
