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

namespace ombrix::service {

namespace {

namespace json = ombrix::data::json;

const char kAccessError[] = "Could not access database";

ombrix::SecretString json_string(const std::string& text) {
  ombrix::SecretString out;
  json::append_string(out, text);
  return out;
}

// Opens the database under its lock, applies `change` to it and writes it
// once. `change` answers what became of the change and the entry name that
// a refusal names; a refused change writes nothing.
template <class Change>
ombrix::SecretString change_entries(const std::string& path, std::string_view passphrase,
                                    std::string_view success_data, Change change) {
  OpenedDatabase opened(path);
  ombrix::data::PartlyLoadedDatabase loaded;
  if (!open_document_for_writing(passphrase, opened) || !load_for_change(opened, loaded)) {
    return error_reply("db_error", kAccessError);
  }
  const auto [outcome, refused_name] = change(loaded.database);
  if (outcome != ombrix::data::EntryChange::kMade) {
    return refusal_reply(outcome, refused_name, loaded.database.name);
  }
  write_changed(opened, loaded);
  return success_reply(success_data);
}

}  // namespace

ombrix::SecretString remove_entry(const std::string& path, std::string_view passphrase,
                         const std::string& entry_name) {
  return change_entries(path, passphrase, json_string(entry_name),
                        [&](ombrix::data::Database& database) {
                          return std::pair(database.remove_data_entry(entry_name), entry_name);
                        });
}

ombrix::SecretString rename_entry(const std::string& path, std::string_view passphrase,
                         const std::string& old_name, const std::string& new_name) {
  return change_entries(path, passphrase, json_string(new_name),
                        [&](ombrix::data::Database& database) {
                          const ombrix::data::EntryChange outcome =
                              database.rename_entry(old_name, new_name);
                          // A missing old name is refused before a taken new one.
                          return std::pair(outcome, outcome == ombrix::data::EntryChange::kNoEntry
                                                        ? old_name
                                                        : new_name);
                        });
}

bool change_passphrase(const std::string& path, std::string_view old_passphrase,
                       std::string_view new_passphrase) {
  // Derived before the lock, so that other writers wait only for the file work.
  ombrix::encryption::Key new_key =
      ombrix::encryption::derive_key(new_passphrase, ombrix::encryption::generate_key_salt());
  ombrix::storage::EncryptedStorage storage(path);
  ombrix::encryption::Key old_key;
  std::optional<ombrix::storage::WriteLock> lock = lock_with_key(storage, old_passphrase, old_key);
  if (!lock) return false;
  ombrix::SecretString text = storage.read(old_key);
  if (!json::is_json(text)) return false;
  storage.write(*lock, std::move(text), new_key);
  return true;
}

ombrix::SecretString entry_history(const std::string& path, std::string_view passphrase,
                          const std::string& entry_name) {
  OpenedDatabase opened(path);
  if (!open_document(passphrase, opened)) return error_reply("db_error", kAccessError);
  const std::optional<std::vector<ombrix::data::RecordView>> log =
      ombrix::data::read_log(opened.parsed.document);
  if (!log) return error_reply("db_error", kAccessError);
  return success_reply(ombrix::data::entry_history_json(*log, entry_name));
}

}  // namespace ombrix::service
