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

// A database document loaded for the entry commands: everything load() gives
// but the change log, whose records stay parsed. The entry commands never
// read earlier records; they only add one and write the document again.
namespace ombrix::data {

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
bool parse_for_entries(json::Parser& parser, const ombrix::SecretString& text,
                       ParsedDocument& out);
bool parse_for_entries(json::Parser& parser, std::string_view text, ParsedDocument& out);

// A document loaded by load_keeping_parsed_log(). It refers into the parser
// of the document, which must outlive it.
struct PartlyLoadedDatabase {
  // Name, edited time and entries as load() gives them. Its log holds the
  // document's last record, so that records added through it chain to that
  // one as after load(), followed by the records added since.
  Database database;
  // The document's records before its last one, and their count: in
  // parsed form, or when `earlier_text` is not empty, exactly as they are
  // written, taken from the document's text, so that they are copied
  // rather than written.
  simdjson::dom::array earlier_records;
  size_t earlier_count = 0;
  std::string_view earlier_text;
  // Roughly the room that the earlier records take when written.
  size_t earlier_size = 0;
};

// Loads `document` as load() does, keeping all records but the last in their
// parsed form. Throws DatabaseLoadError exactly where load() does.
PartlyLoadedDatabase load_keeping_parsed_log(simdjson::dom::element document);

// The same, for a document parsed by parse_for_entries(): records left out
// of the parse are kept as their text, which must outlive the result as the
// parser must.
PartlyLoadedDatabase load_keeping_parsed_log(const ParsedDocument& parsed);

// The entries of a document parsed whole, as load() gives them, with the
// time of the last change-log record under each name (the time a user sees
// as the entry's last change). Throws DatabaseLoadError where load() does.
struct EntriesWithTimes {
  std::map<std::string, DataEntry> entries;
  std::map<std::string, time_point, std::less<>> changed;
};
EntriesWithTimes load_entries_with_times(simdjson::dom::element document);

// The entry `name` alone, as load_entries_with_times() gives it, with the
// time of its last change-log record (its own `edited` when the log has
// none); nullopt when there is no such entry. Loads no other entry, but
// reads every record, so it throws DatabaseLoadError where load() does.
struct EntryWithTime {
  DataEntry entry;
  time_point changed;
};
std::optional<EntryWithTime> load_entry_with_time(simdjson::dom::element document,
                                                  std::string_view name);

// The document text: the same bytes that serialize() gives for the database
// that load() makes of the document, changed in the same way.
ombrix::SecretString serialize(const PartlyLoadedDatabase& loaded);

}  // namespace ombrix::data

#endif
