// The companion commands: removing, renaming, changing the passphrase and
// reading an entry's history. The entry writers follow the entry commands:
// open for writing under the lock, change the partly loaded document, write
// once.
#include "ombrix/service/companions.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ombrix/data/data.h"
#include "ombrix/data/document.h"
#include "ombrix/data/history.h"
#include "ombrix/data/json.h"
#include "ombrix/data/log_merge.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/service/opening.h"
#include "ombrix/service/status_reply.h"

namespace ombrix_service {

namespace {

namespace json = ombrix_data::json;

const char kAccessError[] = "Could not access database";

ombrix_core::SecretString json_string(const std::string& text) {
  ombrix_core::SecretString out;
  json::append_string(out, text);
  return out;
}

// Opens the database under its lock, applies `change` to it and writes it
// once; a change that the database refuses writes nothing.
template <class Change>
ombrix_core::SecretString change_entries(const std::string& path, std::string_view passphrase,
                                         std::string_view success_data, Change change) {
  OpenedDatabase opened(path);
  try {
    ombrix_data::Database loaded;
    if (!open_document_for_writing(passphrase, opened)) return error_reply("db_error", kAccessError);
    load_for_change(opened, loaded);
    change(loaded);
    loaded.write(opened.storage, opened.key(), *opened.lock);
    return success_reply(success_data);
  } catch (const ombrix_data::DatabaseLoadError&) {
    return error_reply("db_error", kAccessError);
  } catch (const ombrix_data::EntryDoesNotExist& refusal) {
    return refusal_reply(refusal);
  } catch (const ombrix_data::EntryAlreadyExists& refusal) {
    return refusal_reply(refusal);
  }
}

}  // namespace

ombrix_core::SecretString remove_entry(const std::string& path, std::string_view passphrase,
                                       const std::string& entry_name) {
  return change_entries(path, passphrase, json_string(entry_name),
                        [&](ombrix_data::Database& database) { database.remove_data_entry(entry_name); });
}

ombrix_core::SecretString rename_entry(const std::string& path, std::string_view passphrase,
                                       const std::string& old_name, const std::string& new_name) {
  // A missing old name is refused before a taken new one.
  return change_entries(path, passphrase, json_string(new_name),
                        [&](ombrix_data::Database& database) { database.rename_entry(old_name, new_name); });
}

bool change_passphrase(const std::string& path, std::string_view old_passphrase,
                       std::string_view new_passphrase) {
  // Derived before the lock, so that other writers wait only for the file work.
  ombrix_enc::Key new_key =
      ombrix_enc::derive_key(new_passphrase, ombrix_enc::generate_key_salt());
  ombrix_storage::EncryptedStorage storage(path);
  ombrix_enc::Key old_key;
  std::optional<ombrix_storage::WriteLock> lock = lock_with_key(storage, old_passphrase, old_key);
  if (!lock) return false;
  ombrix_core::SecretString text = storage.read(old_key);
  json::Parser parser;
  ombrix_data::ParsedDocument parsed;
  // A text that is no JSON is no database to re-seal.
  if (!ombrix_data::parse_for_entries(parser, text, parsed)) return false;
  // A database document remembers when, so that a merge with a copy pulled
  // before keeps this passphrase; other sealed data is re-sealed as it is.
  std::optional<ombrix_core::SecretString> changed =
      ombrix_data::with_passphrase_change(parsed, ombrix_data::now());
  storage.write(*lock, changed ? std::move(*changed) : std::move(text), new_key);
  return true;
}

ombrix_core::SecretString entry_history(const std::string& path, std::string_view passphrase,
                          const std::string& entry_name) {
  OpenedDatabase opened(path);
  if (!open_document(passphrase, opened)) return error_reply("db_error", kAccessError);
  try {
    return success_reply(
        ombrix_data::entry_history_json(ombrix_data::read_log(opened.parsed.document), entry_name));
  } catch (const ombrix_data::DatabaseLoadError&) {
    return error_reply("db_error", kAccessError);
  }
}

}  // namespace ombrix_service
