// The one writer of the document's text form: entries, records, documents.
#include <utility>

#include "ombrix/data/json.h"
#include "ombrix/data/text_form.h"
#include "../properties.h"

namespace ombrix_data {

using properties::for_each_property;

// The member order, the spacing and the ascending property names are what scan_log matches byte
// for byte; a change here must be made there as well.
void append_entry_json(ombrix_core::SecretString& out, const EntryView& entry) {
  out += "{\"edited\": \"";
  append_time(out, entry.edited);
  out += "\", \"name\": ";
  json::append_string(out, entry.name);
  out += ", \"properties\": {";
  bool first = true;
  for_each_property(entry, [&](std::string_view name, std::string_view value) {
    if (!first) out += ", ";
    first = false;
    json::append_string(out, name);
    out += ": ";
    json::append_string(out, value);
  });
  out += "}}";
}

void append_record_json(ombrix_core::SecretString& out, const RecordView& record,
                        RecordMembers members) {
  out += "{\"action\": \"";
  out += serialize(record.action);
  out += "\", \"entry\": ";
  append_entry_json(out, record.entry);
  // The history form stops after the entry and the time, leaving out entry_name, id and parent_id.
  if (members == RecordMembers::kHistory) {
    out += ", \"t\": \"";
    append_time(out, record.t);
    out += "\"}";
    return;
  }
  out += ", \"entry_name\": ";
  json::append_string(out, record.entry_name);
  out += ", \"id\": ";
  json::append_string(out, record.id);
  out += ", \"parent_id\": ";
  json::append_string(out, record.parent_id);
  out += ", \"t\": \"";
  append_time(out, record.t);
  out += "\"}";
}

// Leaves the text inside the open "entries" object, ready for add_entry.
DocumentWriter::DocumentWriter(time_point edited, size_t size_hint) {
  out_.reserve(size_hint);
  out_ += "{\"edited\": \"";
  append_time(out_, edited);
  out_ += "\", \"entries\": {";
}

// Must come before end_entries or the first record, since after those the text stands inside the
// log array.
void DocumentWriter::add_entry(std::string_view key, const EntryView& entry) {
  if (!first_) out_ += ", ";
  first_ = false;
  json::append_string(out_, key);
  out_ += ": ";
  append_entry_json(out_, entry);
}

// Repeated calls do nothing, so the record methods and finish can each call it first. Resetting
// first_ keeps a comma from preceding the first record.
void DocumentWriter::end_entries() {
  if (in_log_) return;
  out_ += "}, \"log\": [";
  in_log_ = true;
  first_ = true;
}

void DocumentWriter::add_record(const RecordView& record) {
  end_entries();
  if (!first_) out_ += ", ";
  first_ = false;
  append_record_json(out_, record);
}

// Takes one or more records already joined by ", " and copies them unchecked. The text must not be
// empty, or a separator would stand with no record beside it.
void DocumentWriter::add_record_text(std::string_view records) {
  end_entries();
  if (!first_) out_ += ", ";
  first_ = false;
  out_ += records;
}

ombrix_core::SecretString DocumentWriter::finish(std::string_view name,
                                                time_point passphrase_changed) {
  end_entries();
  out_ += "], \"name\": ";
  json::append_string(out_, name);
  // The zero time means no passphrase change is recorded, and the member is left out.
  if (passphrase_changed != time_point{}) {
    out_ += ", \"passphrase_changed\": \"";
    append_time(out_, passphrase_changed);
    out_ += '"';
  }
  out_ += '}';
  // Moves the text out, so the writer is spent after this call.
  return std::move(out_);
}

}  // namespace ombrix_data
