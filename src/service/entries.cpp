// The entry commands: each opens the document once, does its one job and
// answers with a status reply.
#include <string>
#include <utility>

#include "ombrix/data/data.h"
#include "ombrix/data/document.h"
#include "ombrix/data/json.h"
#include "ombrix/service/entries.h"
#include "ombrix/service/opening.h"
#include "ombrix/service/status_reply.h"

namespace ombrix_service {

namespace {

namespace json = ombrix_data::json;

const char kAccessError[] = "Could not access database";
const char kBadEntryData[] = "Could not save entry, bad entry data";

ombrix_core::SecretString member_text(simdjson::dom::element object, const char* key) {
  simdjson::dom::element value;
  return json::find_member(object, key, value) ? json::string_value(value)
                                               : ombrix_core::SecretString();
}

// The entry described by the caller's entry data; missing or non-string
// members read as empty, and the edited time stays at the epoch.
ombrix_data::DataEntry entry_from_data(simdjson::dom::element data) {
  // Built from pointer and length, so a name with a NUL byte inside is taken whole.
  const ombrix_core::SecretString name = member_text(data, "entry_name");
  return ombrix_data::DataEntry(std::string(name.data(), name.size()),
                                {{"notes", member_text(data, "notes")},
                                 {"password", member_text(data, "password")},
                                 {"username", member_text(data, "username")}});
}

// The "entry_name" member exactly as the caller sent it, or null.
ombrix_core::SecretString entry_name_json(simdjson::dom::element data) {
  // A missing member gives null here although entry_from_data() reads the same name as empty, so
  // the reply shows what was sent and not what was made of it.
  simdjson::dom::element value;
  if (!json::find_member(data, "entry_name", value)) return "null";
  ombrix_core::SecretString out;
  json::append_value(out, value);
  return out;
}

}  // namespace

// The database is opened before the entry data is looked at, so a wrong passphrase together with
// bad data answers "db_error" and not "invalid_data". The lock taken by the opening lives in
// `opened` and is held until the function returns. Only the two caught exceptions become replies;
// others reach the caller.
ombrix_core::SecretString create_entry(const std::string& path, std::string_view passphrase,
                                       std::string_view entry_data) {
  OpenedDatabase opened(path);
  try {
    if (!open_document_for_writing(passphrase, opened)) return error_reply("db_error", kAccessError);

    json::Parser data_parser;
    simdjson::dom::element data;
    // Bad data returns before the entries are loaded and before anything is written.
    if (!json::parse(data_parser, entry_data, data)) {
      return error_reply("invalid_data", kBadEntryData);
    }

    ombrix_data::Database database;
    load_for_change(opened, database);
    database.add_data_entry(entry_from_data(data));
    database.write(opened.storage, opened.key(), *opened.lock);
    // `data` points into data_parser, which therefore has to live, and parse nothing else, until
    // the reply has been built.
    return success_reply(entry_name_json(data));
  } catch (const ombrix_data::DatabaseLoadError&) {
    return error_reply("db_error", kAccessError);
  } catch (const ombrix_data::EntryAlreadyExists& refusal) {
    return refusal_reply(refusal);
  }
}

// The entry handed on is built from the caller's data alone, not from the stored one: for
// {"entry_name": "a", "password": "p"} the notes and the username are passed on as empty text. A
// caller that wants to keep a member has to send it.
ombrix_core::SecretString edit_entry(const std::string& path, std::string_view passphrase,
                                     std::string_view entry_data) {
  OpenedDatabase opened(path);
  try {
    if (!open_document_for_writing(passphrase, opened)) return error_reply("db_error", kAccessError);

    ombrix_data::Database database;
    // Loaded before the data is parsed, unlike in create_entry(): a document that does not load
    // answers "db_error" even when the entry data is bad too.
    load_for_change(opened, database);

    json::Parser data_parser;
    simdjson::dom::element data;
    if (!json::parse(data_parser, entry_data, data)) {
      return error_reply("invalid_data", kBadEntryData);
    }

    ombrix_data::DataEntry entry = entry_from_data(data);
    // Taken before the entry is moved into the database, after which it must not be read. The
    // reply is returned only once the write is done; an exception on the way discards it.
    ombrix_core::SecretString reply = success_reply(entry.to_json());
    database.update_entry(std::move(entry));
    database.write(opened.storage, opened.key(), *opened.lock);
    return reply;
  } catch (const ombrix_data::DatabaseLoadError&) {
    return error_reply("db_error", kAccessError);
  } catch (const ombrix_data::EntryDoesNotExist& refusal) {
    return refusal_reply(refusal);
  }
}

ombrix_core::SecretString fetch_entry(const std::string& path, std::string_view passphrase,
                                      const std::string& entry_name) {
  OpenedDatabase opened(path);
  try {
    ombrix_data::Database database;
    // Opened without the write lock, as nothing is written; `opened.lock` stays empty.
    if (!open_document_for_entries(passphrase, opened)) return error_reply("db_error", kAccessError);
    load_for_change(opened, database);
    return success_reply(database.get_entry(entry_name).to_json());
  } catch (const ombrix_data::DatabaseLoadError&) {
    return error_reply("db_error", kAccessError);
  } catch (const ombrix_data::EntryDoesNotExist& refusal) {
    return refusal_reply(refusal);
  }
}

// An opening failure has the code "invalid" here, where the other entry commands answer
// "db_error".
ombrix_core::SecretString fetch_entries(const std::string& path, std::string_view passphrase) {
  OpenedDatabase opened(path);
  // Declared outside the try block because the names are read from it afterwards.
  ombrix_data::Database database;
  try {
    if (!open_document_for_entries(passphrase, opened)) return error_reply("invalid", kAccessError);
    load_for_change(opened, database);
  } catch (const ombrix_data::DatabaseLoadError&) {
    return error_reply("invalid", kAccessError);
  }
  ombrix_core::SecretString names = "[";
  // Puts the separator before every name but the first: entries a and b give ["a", "b"], and an
  // empty database gives [].
  bool first = true;
  for (const auto& entry : database.entries) {
    if (!first) names += ", ";
    first = false;
    json::append_string(names, entry.first);
  }
  names += "]";
  return success_reply(names);
}

}  // namespace ombrix_service
