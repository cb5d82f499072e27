#ifndef OMBRIX_DATA_RECORD_H
#define OMBRIX_DATA_RECORD_H

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ombrix/data/data.h"

// Entries and change-log records as the text form and the merge see them, and
// the comparisons of records, in one place for records of both origins: the
// objects that the commands make (DataEntry, LogLine) and the records of a
// parsed document, which are read where they stand. A vault used for years
// holds tens of thousands of records, each with a full entry; building them
// all as objects costs several times what parsing the document does, so the
// commands leave them parsed and work on views.
namespace ombrix_data {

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
// read where it stands. A view, like EntryView.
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
// action that is none of the three names, so that the document does not
// load; other wrong or missing members read as empty.
RecordView read_record(simdjson::dom::element parsed);

// The action of an exact, case-sensitive name into `action`; false for any
// other text (parse_log_action() throws for it).
bool action_of(std::string_view serialized, LOG_ACTION& action);

// The entry object that `entry` stands for.
DataEntry to_data_entry(const EntryView& entry);

// The record object that `record` stands for.
LogLine to_log_line(const RecordView& record);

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

}  // namespace ombrix_data

#endif
