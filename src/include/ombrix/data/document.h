#ifndef OMBRIX_DATA_DOCUMENT_H
#define OMBRIX_DATA_DOCUMENT_H

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "ombrix/data/data.h"

// A database document loaded for the entry commands: everything load() gives
// but the change log, whose records stay parsed. The entry commands never
// read earlier records; they only add one and write the document again.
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
  // When not empty: the earlier records exactly as they are written, taken
  // from the document's text, so that they are copied rather than written.
  std::string_view earlier_text;
};

// Loads `document` as load() does, keeping all records but the last in their
// parsed form. Throws DatabaseLoadError exactly where load() does.
PartlyLoadedDatabase load_keeping_parsed_log(simdjson::dom::element document);

// The same, for the document parsed from `text`: when the text holds the
// log in the written form, the earlier records are kept as their text, which
// must outlive the result as the parser must.
PartlyLoadedDatabase load_keeping_parsed_log(simdjson::dom::element document,
                                             std::string_view text);

// The document text: the same bytes that serialize() gives for the database
// that load() makes of the document, changed in the same way.
ombrix::SecretString serialize(const PartlyLoadedDatabase& loaded);

}  // namespace ombrix_data

#endif
