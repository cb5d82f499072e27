#ifndef OMBRIX_DATA_DOCUMENT_H
#define OMBRIX_DATA_DOCUMENT_H

#include <simdjson.h>

#include <cstddef>
#include <string>

#include "ombrix/data/data.h"

// Loading a database document without building its change log. The log of a
// vault used for years holds tens of thousands of records, each with a full
// entry copy; the entry commands never look at them, yet building and then
// freeing them all costs several times what parsing the document does.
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

}  // namespace ombrix_data

#endif
