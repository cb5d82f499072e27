#ifndef OMBRIX_DATA_TEXT_FORM_H
#define OMBRIX_DATA_TEXT_FORM_H

#include <cstddef>
#include <string>
#include <string_view>

#include "ombrix/data/record.h"
#include "ombrix/data/time.h"
#include "ombrix/data/utils.h"
#include "ombrix/secret.h"

// The database document's text form in one place: the one writer of
// entries, records and documents, and the scan that recognises a change log
// already in the written form; the codec of its time stamps is in utils.h.
namespace ombrix_data {

// ---------------------------------------------------------------- writers

// The one writer of entries: {"edited": ..., "name": ..., "properties": {...}},
// properties in ascending byte order of their names, each name once.
void append_entry_json(ombrix_core::SecretString& out, const EntryView& entry);

// Which members of a record are written: all, or what an entry's history
// shows (no names of the log's own bookkeeping).
enum class RecordMembers { kAll, kHistory };

// The one writer of records: {"action", "entry", "entry_name", "id",
// "parent_id", "t"}, or {"action", "entry", "t"} for a history.
void append_record_json(ombrix_core::SecretString& out, const RecordView& record,
                        RecordMembers members = RecordMembers::kAll);

// Writes a database document piece by piece in its text form
// {"edited", "entries", "log", "name"}: entries first, in ascending byte
// order of their keys, then the records in log order, then the name.
class DocumentWriter {
 public:
  // `size_hint`: the room to reserve, roughly the size of the document.
  DocumentWriter(time_point edited, size_t size_hint);
  DocumentWriter(const DocumentWriter&) = delete;
  DocumentWriter& operator=(const DocumentWriter&) = delete;

  void add_entry(std::string_view key, const EntryView& entry);
  void add_record(const RecordView& record);
  // Records already in their written form, with the separators between
  // them, copied as they stand.
  void add_record_text(std::string_view records);
  // The document text; the writer is done with it. A passphrase change
  // other than the epoch is written after the name.
  ombrix_core::SecretString finish(std::string_view name, time_point passphrase_changed = {});

 private:
  void end_entries();

  ombrix_core::SecretString out_;
  bool in_log_ = false;
  bool first_ = true;
};

// ---------------------------------------------------------------- scan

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

// Finds the change log of a document text that is already in the form this
// system writes, so that its records can be copied instead of written again
// (bench/findings.md). Scans `text` for the form
// {"edited": ..., "entries": ..., "log": [records], "name": "..."} (and
// perhaps "passphrase_changed" after the name) in which
// every record is exactly what append_record_json() writes for it: the
// members in the written order, time stamps as the writer prints them,
// strings with exactly the writer's escapes, property names without escapes
// strictly ascending. Anything else answers canonical = false, and the caller
// writes the records anew. The scan reads any text safely, but proves it JSON
// only together with the parser: the members around the log are merely
// skipped, and the bytes of the strings are not checked for valid UTF-8.
LogText scan_log(std::string_view text);

}  // namespace ombrix_data

#endif
