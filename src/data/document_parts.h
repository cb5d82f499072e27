#ifndef OMBRIX_DATA_DOCUMENT_PARTS_H
#define OMBRIX_DATA_DOCUMENT_PARTS_H

#include <simdjson.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "ombrix/data/data.h"

// Pieces of reading a parsed document and sizing its text, shared by the
// source files of the data model; not part of the public headers.
namespace ombrix_data::parts {

// Fixed overhead of one written record besides its strings, in bytes.
constexpr size_t RECORD_OVERHEAD = 160;
// Fixed overhead of one written entry besides its strings, in bytes.
constexpr size_t ENTRY_OVERHEAD = 64;

// The text of `object`'s member `key` (last occurrence) when it is a string;
// the empty text otherwise. The view points into the parser that made
// `object`.
std::string_view member_text(simdjson::dom::element object, std::string_view key);

// Room that the entry `entry` under `key` takes in the document, roughly.
size_t estimate_entry_size(const std::string& key, const DataEntry& entry);

// Room that the fields of `database` other than its log take, roughly.
size_t estimate_document_size(const Database& database);

// The "entries" member of a document: each member as DataEntry(parsed) reads
// it, a repeated key ending with its last value; none when it is no object.
std::map<std::string, DataEntry> load_entries(simdjson::dom::element document);

}  // namespace ombrix_data::parts

#endif
