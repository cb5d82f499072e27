#ifndef OMBRIX_TESTS_SUPPORT_OBJECT_MODEL_H
#define OMBRIX_TESTS_SUPPORT_OBJECT_MODEL_H

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrix/data/data.h"
#include "ombrix/secret.h"

// A whole database read into objects, every record built: the plain model
// that the tests, fuzz targets and benchmarks hold the commands' partly
// loaded documents, views and merge against. The commands never build it.
namespace ombrix_data {

// Names and properties; `edited` is not compared.
bool operator==(const DataEntry& lho, const DataEntry& rho);
bool operator!=(const DataEntry& lho, const DataEntry& rho);
// All fields but `t`.
bool operator==(const LogLine& lho, const LogLine& rho);
bool operator!=(const LogLine& lho, const LogLine& rho);
// Name, log (record equality) and entries (entry equality); no times.
bool operator==(const Database& lho, const Database& rho);
bool operator!=(const Database& lho, const Database& rho);

// A record object of a document; nothing for an unknown action, other wrong
// or missing members read as empty.
std::optional<LogLine> read_line(simdjson::dom::element parsed);

// {"action", "entry", "entry_name", "id", "parent_id", "t"}.
ombrix_core::SecretString to_json(const LogLine& record);

// The database of a document text; nothing when the text is not JSON or a
// record holds an unknown action.
std::optional<Database> load(std::string_view serialized);
// The same, of an already parsed document.
std::optional<Database> load(simdjson::dom::element document);

// Rebuilds `entries` (and `edited` from the last record) by replaying `log`.
void collapse_log(Database& database);

// The entry names in byte order.
std::vector<std::string> entry_keys(const Database& database);

}  // namespace ombrix_data

#endif
