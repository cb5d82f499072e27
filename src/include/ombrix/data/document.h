#ifndef OMBRIX_DATA_DOCUMENT_H
#define OMBRIX_DATA_DOCUMENT_H

#include <simdjson.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ombrix/data/data.h"
#include "ombrix/data/json.h"

// A database document loaded for the entry commands: its entries, name and
// time, and its change log, whose records stay parsed. The entry commands never
// read earlier records; they only add one and write the document again.
namespace ombrix_data {

// A document text parsed for the entry commands. When its change log is in
// the written form, the records before the last one are not parsed: their
// form proves them well formed, the entry commands copy them as they stand,
// and in a vault used for years they are most of the document.
struct ParsedDocument {
  // The whole document, or the document without those earlier records; it
  // refers into the parser.
  simdjson::dom::element document;
  // When not empty: the earlier records left out of `document`, with the
  // separators between them, as they stand in the text; and their count.
  std::string_view earlier_text;
  size_t earlier_count = 0;
};

// Parses `text` into `parser`, leaving the earlier records out when they are
// in the written form. False exactly when json::parse() refuses the text.
// The result refers into `text` and `parser`, which must outlive it. A
// SecretString with room for the parser's padding is parsed in place when
// it is parsed whole.
bool parse_for_entries(json::Parser& parser, const ombrix_core::SecretString& text,
                       ParsedDocument& out);
bool parse_for_entries(json::Parser& parser, std::string_view text, ParsedDocument& out);

// Loads `document` into `loaded` for a change that only adds records: all
// records but the last stay where they stand (Database::earlier), in their
// parsed form: the entries as DataEntry(parsed) reads each member of
// "entries" (a repeated key ends with its last value), the name and edited
// time, and the last record. Throws DatabaseLoadError, and the document
// does not load, when a record holds an action that is none of the three
// names.
void load_keeping_parsed_log(simdjson::dom::element document, Database& loaded);

// The same, for a document parsed by parse_for_entries(): records left out
// of the parse are kept as their text, which must outlive the result as the
// parser must.
void load_keeping_parsed_log(const ParsedDocument& parsed, Database& loaded);

// The entries of a document parsed whole, as load_keeping_parsed_log() reads
// them, with the time of the last change-log record under each name (the
// time a user sees as the entry's last change). Throws where
// load_keeping_parsed_log() does.
struct EntriesWithTimes {
  std::map<std::string, DataEntry> entries;
  std::map<std::string, time_point, std::less<>> changed;
};
EntriesWithTimes load_entries_with_times(simdjson::dom::element document);

// The entry `name` alone, as load_entries_with_times() gives it, with the
// time of its last change-log record (its own `edited` when the log has
// none); nothing when there is no such entry. Loads no other entry, but
// reads every record: throws where load_keeping_parsed_log() does.
struct EntryWithTime {
  DataEntry entry;
  time_point changed;
};
std::optional<EntryWithTime> load_entry_with_time(simdjson::dom::element document,
                                                  std::string_view name);

// `text` with its time of the last passphrase change set to `when`, when it
// is a database document (a JSON object with an "entries" object or a "log"
// array, whose records all load). Any other text comes back as it is: what
// writeData sealed is no database, and its bytes stay the caller's.
ombrix_core::SecretString with_passphrase_change(ombrix_core::SecretString text, time_point when);
// The same of a text that parse_for_entries() parsed, which must outlive the
// result: nothing when it is no database document.
std::optional<ombrix_core::SecretString> with_passphrase_change(const ParsedDocument& parsed,
                                                                time_point when);

}  // namespace ombrix_data

#endif
