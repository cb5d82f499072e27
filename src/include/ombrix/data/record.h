#ifndef OMBRIX_DATA_RECORD_H
#define OMBRIX_DATA_RECORD_H

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ombrix/data/data.h"

// The text form of entries, change-log records and database documents, and
// the comparisons of records, in one place for records of both origins: the
// objects that the commands make (DataEntry, LogLine) and the records of a
// parsed document, which are read where they stand. A vault used for years
// holds tens of thousands of records, each with a full entry; building them
// all as objects costs several times what parsing the document does, so the
// commands leave them parsed and work on views.
namespace ombrix::data {

// An entry as the text form sees it: an entry object, or an entry object of
// a parsed document read as DataEntry(parsed) reads it. A view: the object or
// the parser behind it must outlive it.
struct EntryView {
  // The entry that a record without an "entry" member holds: empty.
  EntryView() = default;
  explicit EntryView(const DataEntry& entry);
  // Wrong or missing members read as empty, as in DataEntry(parsed).
  explicit EntryView(simdjson::dom::element parsed);

  std::string_view name;
  time_point edited{};
  // Exactly one of these holds the properties, or neither (no properties).
  const Properties* object_properties = nullptr;
  simdjson::dom::object parsed_properties;
  bool has_parsed_properties = false;
};

// A change-log record: a LogLine, or a record object of a parsed document
// read as LogLine(parsed) reads it. A view, like EntryView.
struct RecordView {
  std::string_view id;
  std::string_view parent_id;
  time_point t{};
  LOG_ACTION action = ADD;
  std::string_view entry_name;
  EntryView entry;
};

RecordView view_of(const LogLine& record);

// Reads a record object of a document. Throws DatabaseLoadError for an
// action that is none of the three names; other wrong or missing members
// read as empty.
RecordView read_record(simdjson::dom::element parsed);

// The entry object that `entry` stands for.
DataEntry to_data_entry(const EntryView& entry);

// The one writer of entries: {"edited": ..., "name": ..., "properties": {...}},
// properties in ascending byte order of their names, each name once.
void append_entry_json(ombrix::SecretString& out, const EntryView& entry);

// Which members of a record are written: all, or what an entry's history
// shows (no names of the log's own bookkeeping).
enum class RecordMembers { kAll, kHistory };

// The one writer of records: {"action", "entry", "entry_name", "id",
// "parent_id", "t"}, or {"action", "entry", "t"} for a history.
void append_record_json(ombrix::SecretString& out, const RecordView& record,
                        RecordMembers members = RecordMembers::kAll);

// Roughly the room that the record takes when written.
size_t estimated_size(const RecordView& record);

// DataEntry equality: names and properties; the edited times are not compared.
bool same_entry(const EntryView& lho, const EntryView& rho);

// LogLine equality: every field but `t`, entries by same_entry().
bool same_change(const RecordView& lho, const RecordView& rho);

// Whether the two records have the same text form: every field, times to
// the microsecond that the text holds.
bool same_text(const RecordView& lho, const RecordView& rho);

// Orders records by their text form, bytewise; 0 when the texts are equal.
int compare_text(const RecordView& lho, const RecordView& rho);

// The one replay of a log: the record that decides each entry name (its last
// one), in ascending byte order of the names, leaving out names whose last
// record is a REMOVE. ADD and UPDATE both store their entry whatever was
// there; REMOVE of an absent name does nothing. Positions into `log`.
std::vector<size_t> replay(const std::vector<RecordView>& log);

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
  // The document text; the writer is done with it.
  ombrix::SecretString finish(std::string_view name);

 private:
  void end_entries();

  ombrix::SecretString out_;
  bool in_log_ = false;
  bool first_ = true;
};

}  // namespace ombrix::data

#endif
