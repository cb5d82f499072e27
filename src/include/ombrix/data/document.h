#ifndef OMBRIX_DATA_DOCUMENT_H
#define OMBRIX_DATA_DOCUMENT_H

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ombrix/data/data.h"

// Working on a database document without building its change log. The log
// of a vault used for years holds tens of thousands of records, each with a
// full entry copy; building and then freeing them all costs several times
// what parsing the document does, and the commands need no record objects:
// the entry commands never look at the log, and the merge compares, sorts
// and writes records, which it can do on the parsed documents.
namespace ombrix_data {

// A document loaded by load_keeping_parsed_log(). It refers into the parser
// of the document, which must outlive it.
struct PartlyLoadedDatabase {
  // Name, edited time and entries as load() gives them. Its log holds the
  // document's last record, so that records added through it chain to that
  // one as after load(), followed by the records added since.
  Database database;
  // The document's records before its last one, still in parsed form.
  simdjson::dom::array earlier_records;
  size_t earlier_count = 0;
  // Roughly the room that the earlier records take when written.
  size_t earlier_size = 0;
};

// Loads `document` as load() does, keeping all records but the last in their
// parsed form. Throws DatabaseLoadError exactly where load() does.
PartlyLoadedDatabase load_keeping_parsed_log(simdjson::dom::element document);

// The document text: the same bytes that serialize() gives for the database
// that load() makes of the document, changed in the same way.
std::string serialize(const PartlyLoadedDatabase& loaded);

// Appends what LogLine(parsed).append_json() appends, without building the
// record. Throws DatabaseLoadError for an unknown action, as that does.
void append_record_json(std::string& out, simdjson::dom::element parsed);

// One record of a parsed document's log with the fields that LogLine(parsed)
// reads, without copying anything: the texts point into the parser, which
// must outlive it. Its entry is read when it is compared or written.
struct ParsedRecord {
  // Reads `parsed` as LogLine(parsed) does. Throws DatabaseLoadError for an
  // unknown action.
  explicit ParsedRecord(simdjson::dom::element parsed);

  simdjson::dom::element value;
  std::string_view id;
  std::string_view parent_id;
  time_point t{};
  LOG_ACTION action;
  std::string_view entry_name;
  // The "entry" member; absent when has_entry is false.
  simdjson::dom::element entry;
  bool has_entry = false;
};

// Record equality of LogLine: all fields but `t`, entries by name and
// properties.
bool operator==(const ParsedRecord& lho, const ParsedRecord& rho);
bool operator!=(const ParsedRecord& lho, const ParsedRecord& rho);

// The records of the document's "log" member, in order. Throws
// DatabaseLoadError where load() does.
std::vector<ParsedRecord> read_parsed_log(simdjson::dom::element document);

// The document of a database made by the default constructor after
// append_log() of the records of `log`: what serialize() gives for it, with
// every record after the first chained to the one before it and the entries
// replayed from the log.
std::string serialize_appended_log(const std::vector<ParsedRecord>& log);

}  // namespace ombrix_data

#endif
