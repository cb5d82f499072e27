#include "ombrix/data/document.h"

#include <string_view>

#include "document_parts.h"
#include "ombrix/data/json.h"
#include "ombrix/data/record.h"
#include "ombrix/data/text_form.h"

namespace ombrix_data {

namespace {

// The document text without the earlier records of its log: what comes
// before them, then the last record and what follows it, with room for the
// parser's padding so that it is parsed in place.
ombrix_core::SecretString without_earlier_records(std::string_view text,
                                             const LogText& log) {
  const size_t head = static_cast<size_t>(log.earlier.data() - text.data());
  const size_t tail = static_cast<size_t>(log.last.data() - text.data()) + log.last.size();
  ombrix_core::SecretString rest;
  rest.reserve(head + log.last.size() + (text.size() - tail) + simdjson::SIMDJSON_PADDING);
  rest.append(text.data(), head);
  rest.append(log.last);
  rest.append(text.substr(tail));
  return rest;
}

// parse_for_entries() of a text whose first `capacity` bytes are readable.
bool parse_for_entries(json::Parser& parser, std::string_view text, size_t capacity,
                       ParsedDocument& out) {
  out = ParsedDocument();
  // A text too long for the parser to take whole is refused by it, and so
  // here too.
  const LogText log =
      text.size() <= simdjson::SIMDJSON_MAXSIZE_BYTES ? scan_log(text) : LogText();
  if (!log.canonical || log.earlier.empty()) {
    return json::parse_padded(parser, text, capacity, out.document);
  }
  // Records in the written form are JSON as soon as their bytes are valid
  // UTF-8, which is all the parser would check in them; the rest of the
  // text is still parsed, so the whole is refused exactly when the parser
  // would refuse it.
  if (!simdjson::validate_utf8(log.earlier)) return false;
  if (!json::parse(parser, without_earlier_records(text, log), out.document)) return false;
  out.earlier_text = log.earlier;
  out.earlier_count = log.count - 1;
  return true;
}

}  // namespace

bool parse_for_entries(json::Parser& parser, const ombrix_core::SecretString& text,
                       ParsedDocument& out) {
  return parse_for_entries(parser, text, text.capacity(), out);
}

bool parse_for_entries(json::Parser& parser, std::string_view text, ParsedDocument& out) {
  return parse_for_entries(parser, text, text.size(), out);
}

void load_keeping_parsed_log(simdjson::dom::element document, Database& loaded) {
  loaded = Database(std::string(parts::member_text(document, "name")),
                    parse_time(parts::member_text(document, "edited")),
                    parts::load_entries(document));
  loaded.passphrase_changed =
      parse_time(parts::member_text(document, "passphrase_changed"));
  simdjson::dom::element log_value;
  if (!json::find_member(document, "log", log_value) || !log_value.is_array()) return;

  simdjson::dom::array records = log_value.get_array().value_unsafe();
  size_t count = 0;
  RecordView last;
  for (simdjson::dom::element record : records) {
    // Reading checks the action: one unknown refuses the document.
    last = read_record(record);
    loaded.earlier.size += estimated_size(last);
    ++count;
  }
  if (count == 0) return;
  loaded.earlier.parsed = records;
  loaded.earlier.count = count - 1;
  loaded.log.push_back(to_log_line(last));
}

void load_keeping_parsed_log(const ParsedDocument& parsed, Database& loaded) {
  load_keeping_parsed_log(parsed.document, loaded);
  if (parsed.earlier_text.empty()) return;
  // The parsed log held the last record alone; the earlier ones are text.
  loaded.earlier.parsed = simdjson::dom::array();
  loaded.earlier.count = parsed.earlier_count;
  loaded.earlier.text = parsed.earlier_text;
  loaded.earlier.size = parsed.earlier_text.size();
}

EntriesWithTimes load_entries_with_times(simdjson::dom::element document) {
  EntriesWithTimes loaded;
  loaded.entries = parts::load_entries(document);
  simdjson::dom::element log_value;
  if (!json::find_member(document, "log", log_value) || !log_value.is_array()) return loaded;
  simdjson::dom::array records = log_value.get_array().value_unsafe();
  for (simdjson::dom::element record : records) {
    // Reading checks the action: one unknown refuses the document.
    const RecordView view = read_record(record);
    auto found = loaded.changed.find(view.entry_name);
    if (found == loaded.changed.end()) {
      loaded.changed.emplace(std::string(view.entry_name), view.t);
    } else {
      found->second = view.t;
    }
  }
  return loaded;
}

std::optional<EntryWithTime> load_entry_with_time(simdjson::dom::element document,
                                                  std::string_view name) {
  // As in load_entries(), a repeated key ends with its last value.
  std::optional<simdjson::dom::element> found;
  simdjson::dom::element entries_value;
  if (json::find_member(document, "entries", entries_value) && entries_value.is_object()) {
    simdjson::dom::object members = entries_value.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair member : members) {
      if (member.key == name) found = member.value;
    }
  }
  std::optional<time_point> changed;
  simdjson::dom::element log_value;
  if (json::find_member(document, "log", log_value) && log_value.is_array()) {
    simdjson::dom::array records = log_value.get_array().value_unsafe();
    for (simdjson::dom::element record : records) {
      // Reading checks the action: one unknown refuses the document.
      const RecordView view = read_record(record);
      if (view.entry_name == name) changed = view.t;
    }
  }
  if (!found) return std::nullopt;
  EntryWithTime out{DataEntry(*found), time_point()};
  out.changed = changed.value_or(out.entry.edited);
  return out;
}

std::optional<ombrix_core::SecretString> with_passphrase_change(const ParsedDocument& parsed,
                                                                time_point when) {
  if (!parsed.document.is_object()) return std::nullopt;
  simdjson::dom::element member;
  const bool has_entries =
      json::find_member(parsed.document, "entries", member) && member.is_object();
  const bool has_log = json::find_member(parsed.document, "log", member) && member.is_array();
  if (!has_entries && !has_log) return std::nullopt;
  Database loaded;
  try {
    load_keeping_parsed_log(parsed, loaded);
  } catch (const DatabaseLoadError&) {
    return std::nullopt;
  }
  loaded.passphrase_changed = when;
  return loaded.serialize();
}

ombrix_core::SecretString with_passphrase_change(ombrix_core::SecretString text, time_point when) {
  json::Parser parser;
  ParsedDocument parsed;
  if (!parse_for_entries(parser, text, parsed)) return text;
  std::optional<ombrix_core::SecretString> changed = with_passphrase_change(parsed, when);
  return changed ? std::move(*changed) : text;
}

}  // namespace ombrix_data
