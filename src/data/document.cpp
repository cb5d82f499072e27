#include "ombrix/data/document.h"

#include <string_view>

#include "canonical_log.h"
#include "ombrix/data/json.h"
#include "ombrix/data/record.h"
#include "text_form.h"

namespace ombrix_data {

PartlyLoadedDatabase load_keeping_parsed_log(simdjson::dom::element document) {
  return load_keeping_parsed_log(document, std::string_view());
}

PartlyLoadedDatabase load_keeping_parsed_log(simdjson::dom::element document,
                                             std::string_view text) {
  PartlyLoadedDatabase loaded;
  loaded.database = Database(std::string(text_form::member_text(document, "name")),
                             text_form::read_time(text_form::member_text(document, "edited")),
                             text_form::load_entries(document));
  simdjson::dom::element log_value;
  if (!json::find_member(document, "log", log_value) || !log_value.is_array()) return loaded;

  simdjson::dom::array records = log_value.get_array().value_unsafe();
  // Records in the written form hold one of the three actions, so need not
  // be read to be checked.
  const canonical_log::LogText log_text =
      text.empty() ? canonical_log::LogText() : canonical_log::scan(text);
  size_t count = 0;
  simdjson::dom::element last;
  for (simdjson::dom::element record : records) {
    // Reading checks the action, so the document fails here as in load().
    if (!log_text.canonical) loaded.earlier_size += estimated_size(read_record(record));
    last = record;
    ++count;
  }
  if (count == 0) return loaded;
  loaded.earlier_records = records;
  loaded.earlier_count = count - 1;
  if (log_text.canonical && log_text.count == count) {
    loaded.earlier_text = log_text.earlier;
    loaded.earlier_size = log_text.earlier.size();
  } else if (log_text.canonical) {
    // Cannot happen for a text the parser accepted; write them anew then.
    for (simdjson::dom::element record : records) {
      loaded.earlier_size += estimated_size(read_record(record));
    }
  }
  loaded.database.log.emplace_back(last);
  return loaded;
}

ombrix::SecretString serialize(const PartlyLoadedDatabase& loaded) {
  const Database& database = loaded.database;
  DocumentWriter writer(database.edited,
                        text_form::estimate_document_size(database) + loaded.earlier_size);
  for (const auto& entry : database.entries) writer.add_entry(entry.first, EntryView(entry.second));
  size_t written = 0;
  if (!loaded.earlier_text.empty()) {
    writer.add_record_text(loaded.earlier_text);
  } else if (loaded.earlier_count > 0) {
    for (simdjson::dom::element record : loaded.earlier_records) {
      if (written == loaded.earlier_count) break;
      writer.add_record(read_record(record));
      ++written;
    }
  }
  for (const LogLine& record : database.log) writer.add_record(view_of(record));
  return writer.finish(database.name);
}

}  // namespace ombrix_data
