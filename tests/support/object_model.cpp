/*
 * Forwards calls to the data model, turning DatabaseLoadError into std::nullopt for the one-record
 * and whole-document readers. They catch nothing else, so any other exception still reaches the
 * calling test. collapse_log() works through a reference and changes the caller's own database.
 */
#include "object_model.h"

namespace ombrix_data {

std::optional<LogLine> read_line(simdjson::dom::element parsed) {
  try {
    return LogLine(parsed);
  } catch (const DatabaseLoadError&) {
    return std::nullopt;
  }
}

ombrix_core::SecretString to_json(const LogLine& record) { return record.to_json(); }

std::optional<Database> try_load(std::string_view serialized) {
  try {
    return load(serialized);
  } catch (const DatabaseLoadError&) {
    return std::nullopt;
  }
}

std::optional<Database> try_load(simdjson::dom::element document) {
  try {
    return load(document);
  } catch (const DatabaseLoadError&) {
    return std::nullopt;
  }
}

void collapse_log(Database& database) { database.collapse_log(); }

std::vector<std::string> entry_keys(const Database& database) { return database.get_entry_keys(); }

}  // namespace ombrix_data
