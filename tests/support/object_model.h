#ifndef OMBRIX_TESTS_SUPPORT_OBJECT_MODEL_H
#define OMBRIX_TESTS_SUPPORT_OBJECT_MODEL_H

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrix/data/data.h"
#include "ombrix/secret.h"

// The data model's whole-document reading in the shape the tables of the
// tests, fuzz targets and benchmarks compare most easily: a refusal
// (DatabaseLoadError) as no value.
namespace ombrix_data {

// LogLine(parsed), or nothing for a record of an unknown action.
std::optional<LogLine> read_line(simdjson::dom::element parsed);

// record.to_json().
ombrix_core::SecretString to_json(const LogLine& record);

// load(), or nothing when it throws DatabaseLoadError.
std::optional<Database> try_load(std::string_view serialized);
std::optional<Database> try_load(simdjson::dom::element document);

// database.collapse_log(), as a free function.
void collapse_log(Database& database);

// database.get_entry_keys().
std::vector<std::string> entry_keys(const Database& database);

}  // namespace ombrix_data

#endif
