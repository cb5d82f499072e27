#include "ombrix/data/document.h"

#include <string_view>

#include "ombrix/data/json.h"
#include "ombrix/data/record.h"
#include "text_form.h"

namespace ombrix_data {

PartlyLoadedDatabase load_keeping_parsed_log(simdjson::dom::element document) {
  PartlyLoadedDatabase loaded;
  loaded.database = Database(std::string(text_form::member_text(document, "name")),
                             text_form::read_time(text_form::member_text(document, "edited")),
                             text_form::load_entries(document));
  simdjson::dom::element log_value;
  if (!json::find_member(document, "log", log_value) || !log_value.is_array()) return loaded;

  simdjson::dom::array records = log_value.get_array().value_unsafe();
  size_t count = 0;
  simdjson::dom::element last;
  for (simdjson::dom::element record : records) {
    // Reading checks the action, so the document fails here as in load().
    loaded.earlier_size += estimated_size(read_record(record));
    last = record;
    ++count;
  }
  if (count == 0) return loaded;
  loaded.earlier_records = records;
  loaded.earlier_count = count - 1;
  loaded.database.log.emplace_back(last);
  return loaded;
}

ombrix::SecretString serialize(const PartlyLoadedDatabase& loaded) {
  const Database& database = loaded.database;
  DocumentWriter writer(database.edited,
                        text_form::estimate_document_size(database) + loaded.earlier_size);
  for (const auto& entry : database.entries) writer.add_entry(entry.first, EntryView(entry.second));
  size_t written = 0;
  if (loaded.earlier_count > 0) {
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
