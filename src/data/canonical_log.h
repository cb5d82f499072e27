#ifndef OMBRIX_DATA_CANONICAL_LOG_H
#define OMBRIX_DATA_CANONICAL_LOG_H

#include <cstddef>
#include <string_view>

// Finds the change log of a document text that is already in the form this
// system writes, so that its records can be copied instead of written again.
// A vault's log is most of its document; writing it anew costs more than
// opening and sealing it. Not part of the public headers.
namespace ombrix::data::canonical_log {

// The records of a document's log, as they stand in its text.
struct LogText {
  // Whether every record, and the document around the log, is in the
  // written form; the fields below are meaningful only then.
  bool canonical = false;
  size_t count = 0;
  // The records before the last one, with the separators between them:
  // exactly what the writer gives for them.
  std::string_view earlier;
  // The last record, when there is one.
  std::string_view last;
};

// Scans `text` for the form
// {"edited": ..., "entries": ..., "log": [records], "name": "..."} in which
// every record is exactly what append_record_json() writes for it: the
// members in the written order, time stamps as the writer prints them,
// strings with exactly the writer's escapes, property names without escapes
// strictly ascending. Anything
// else answers canonical = false, and the caller writes the records anew.
// The scan reads any text safely, but proves it JSON only together with the
// parser: the members around the log are merely skipped, and the bytes of
// the strings are not checked for valid UTF-8.
LogText scan(std::string_view text);

}  // namespace ombrix::data::canonical_log

#endif
