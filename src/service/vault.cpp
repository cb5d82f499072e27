/*
 * Holds the key of one encrypted database, so that commands on its entries need no new key
 * derivation, and answers them mostly as JSON text. After the constructor has opened or created
 * the file, commands reach it through open_file, which refuses a vault that is locked or idle too
 * long and then opens the file anew. Reads of the whole document run through read_whole, while
 * edits of entries run through change, which loads, alters and writes back under one lock. A file
 * whose salt is not the key's has had its passphrase changed elsewhere, and locks the vault. merge
 * and change_passphrase may replace key_, but only after the file has been written under the new
 * key.
 */
#include "ombrix/service/vault.h"

#include <sodium.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "ombrix/data/data.h"
#include "ombrix/data/document.h"
#include "ombrix/data/history.h"
#include "ombrix/data/json.h"
#include "ombrix/data/log_merge.h"
#include "ombrix/data/text_form.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/failure.h"
#include "ombrix/platform/env.h"
#include "ombrix/service/audit.h"
#include "ombrix/service/sealed_data.h"
#include "ombrix/service/opening.h"
#include "ombrix/storage/encrypted_storage.h"

namespace ombrix_service {

namespace {

namespace json = ombrix_data::json;
using ombrix_core::Failure;
using ombrix_core::FailureKind;

// The idle time counts on a clock that runs while the machine sleeps, so
// that a machine that slept past it wakes up with the vault locked.
uint64_t clock_ms() { return ombrix_platform::env().clock_ms(); }

[[noreturn]] void fail(FailureKind kind, const char* message) { throw Failure(kind, message); }

const char kCannotOpen[] =
    "The passphrase does not open the database, or the database is damaged";

// `text` folded for caseless matching (Unicode case folding, composed), or
// as it is when it is no valid UTF-8. The folded copy is wiped when freed.
ombrix_core::SecretString fold(std::string_view text) {
  // utf8proc allocates the result with malloc, so it is freed with std::free, and wiped first
  // because it may be the folded form of an entry's value.
  utf8proc_uint8_t* folded = nullptr;
  const utf8proc_ssize_t size = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
      static_cast<utf8proc_ssize_t>(text.size()), &folded,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  if (size < 0) return ombrix_core::SecretString(text);
  ombrix_core::SecretString out(reinterpret_cast<const char*>(folded), static_cast<size_t>(size));
  sodium_memzero(folded, static_cast<size_t>(size));
  std::free(folded);
  return out;
}

// The properties of an entry from the JSON text of an object whose values
// are all strings.
ombrix_data::Properties properties_from(simdjson::dom::element object) {
  if (!object.is_object()) fail(FailureKind::kInvalidEntry, "An entry's properties must be an object");
  ombrix_data::Properties properties;
  const simdjson::dom::object members = object.get_object().value_unsafe();
  for (simdjson::dom::key_value_pair member : members) {
    if (!member.value.is_string()) {
      fail(FailureKind::kInvalidEntry, "Every property value must be a string");
    }
    // If the object repeats a key, the last value wins.
    properties.insert_or_assign(std::string(member.key), json::string_value(member.value));
  }
  return properties;
}

// Applied to names about to be stored, which includes the new name of a rename but not the old
// one.
void check_name(const std::string& name) {
  if (name.empty()) fail(FailureKind::kInvalidEntry, "An entry name must not be empty");
}

// Runs before the database file is opened, so malformed input fails without taking the write lock.
ombrix_data::DataEntry entry_from(const std::string& name, std::string_view properties_json) {
  check_name(name);
  json::Parser parser;
  simdjson::dom::element object;
  if (!json::parse(parser, properties_json, object)) {
    fail(FailureKind::kInvalidEntry, "An entry's properties must be an object");
  }
  return ombrix_data::DataEntry(name, properties_from(object));
}

// A time stamp in its text form, as a JSON string.
void append_quoted_time(ombrix_core::SecretString& out, ombrix_data::time_point time) {
  out += '"';
  ombrix_data::append_time(out, time);
  out += '"';
}

// {"name", "edited", "properties"} with every property.
void append_entry(ombrix_core::SecretString& out, std::string_view name,
                  ombrix_data::time_point edited, const ombrix_data::Properties& properties) {
  out += "{\"name\": ";
  json::append_string(out, name);
  out += ", \"edited\": ";
  append_quoted_time(out, edited);
  out += ", \"properties\": {";
  // An entry without properties gives an empty object, not a missing member.
  bool first = true;
  for (const auto& property : properties) {
    if (!first) out += ", ";
    first = false;
    json::append_string(out, property.first);
    out += ": ";
    json::append_string(out, property.second);
  }
  out += "}}";
}

// The time a user sees as the entry's last change: its last record's.
ombrix_data::time_point edited_of(const ombrix_data::EntriesWithTimes& loaded,
                                  const std::string& name,
                                  const ombrix_data::DataEntry& entry) {
  // The log's time comes first; the entry's own time stands in when the log names no change for
  // it.
  const auto found = loaded.changed.find(name);
  return found == loaded.changed.end() ? entry.edited : found->second;
}

// The entry changed last by `database`'s newest record, as stored.
ombrix_core::SecretString stored_entry(const ombrix_data::Database& database, const std::string& name) {
  // To be called after the change has been made in memory, with the name the entry has by then:
  // at() throws for a name that is not there, and the newest record must be the one the change
  // added.
  const ombrix_data::DataEntry& entry = database.entries.at(name);
  ombrix_core::SecretString out;
  append_entry(out, name, database.log.back().t, entry.properties);
  return out;
}

}  // namespace

Vault::Vault(std::string path, std::string_view passphrase, VaultOptions options)
    : path_(std::move(path)),
      parser_(std::make_unique<json::Parser>()),
      secret_properties_(std::move(options.secret_properties)),
      lock_after_ms_(options.lock_after_ms) {
  // is_secret searches by bisection, which needs this order.
  std::sort(secret_properties_.begin(), secret_properties_.end());
  if (!database_exists(path_)) {
    if (!options.create) fail(FailureKind::kNotFound, "There is no database of this name");
    // Derived before the lock is taken, so that other writers do not wait for the slow derivation.
    ombrix_enc::Key key = ombrix_enc::derive_key(passphrase, ombrix_enc::generate_key_salt());
    ombrix_storage::EncryptedStorage storage(path_);
    // The lock's scope ends before open_existing runs below, and it covers both the second look
    // and the write, so two creators cannot both write a new database.
    const ombrix_storage::WriteLock lock = storage.lock();
    // Another writer may have made it meanwhile: then it is opened instead.
    if (!database_exists(path_)) {
      storage.write(lock, ombrix_data::Database().serialize(), key);
      key_ = std::move(key);
      // Taken after the derivation, whose time must not count as idle time. The same holds at the
      // end of the constructor.
      last_use_ms_ = clock_ms();
      return;
    }
  }
  open_existing(passphrase);
  last_use_ms_ = clock_ms();
}

// Reads the salt, derives the key from it, then opens the file with that key. Only a salt that
// changed between the two readings leads to another round; a wrong passphrase or a damaged file
// fails at once, without the cost of a second derivation.
void Vault::open_existing(std::string_view passphrase) {
  // A second try covers a passphrase change elsewhere between the salt's
  // reading and the file's.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string salt;
    {
      ombrix_storage::DatabaseFile file(path_);
      if (!file.exists()) fail(FailureKind::kNotFound, "There is no database of this name");
      salt = file.read_key_salt();
    }
    // Too short for a whole salt (an empty file, say): no database, and
    // nothing to derive a key for.
    if (salt.size() < ombrix_enc::SALT_BYTES) fail(FailureKind::kCannotOpen, kCannotOpen);
    ombrix_enc::Key key = ombrix_enc::derive_key(passphrase, salt);
    OpenedDatabase opened(path_, key);
    switch (open_held(opened, true, false)) {
      case HeldOpening::kOpened:
        try {
          // The result is dropped: loading serves as a check, so that a document that decrypts but
          // does not load is refused now and not at the first command.
          ombrix_data::load_entries_with_times(opened.parsed.document);
        } catch (const ombrix_data::DatabaseLoadError&) {
          fail(FailureKind::kCannotOpen, kCannotOpen);
        }
        // Set only after every check has passed.
        key_ = std::move(key);
        return;
      case HeldOpening::kNoFile:
        fail(FailureKind::kNotFound, "There is no database of this name");
      case HeldOpening::kNotOpened:
        fail(FailureKind::kCannotOpen, kCannotOpen);
      case HeldOpening::kOtherSalt:
        break;
    }
  }
  // Reached when the salt changed under both attempts.
  fail(FailureKind::kCannotOpen, kCannotOpen);
}

Vault::~Vault() = default;

// Drops the key by putting an empty one in its place. No method here sets locked_ back to false,
// so using the database again takes a new Vault and the passphrase.
void Vault::lock() noexcept {
  key_ = ombrix_enc::Key();
  locked_ = true;
}

bool Vault::is_locked() {
  // Called for its side effect: it locks the vault if the idle time has run out since the last
  // command.
  idle_remaining_ms();
  return locked_;
}

// The milliseconds left before the vault locks itself, or -1 when it is locked; a limit of 0 means
// no limit. With a limit of 60000, an idle time of 45000 gives 15000, while 60000 locks the vault
// and gives -1. There is no timer behind it: an expired vault drops its key when this is next
// called. Asking does not count as use.
int64_t Vault::idle_remaining_ms() {
  if (locked_) return -1;
  if (lock_after_ms_ == 0) return std::numeric_limits<int64_t>::max();
  const uint64_t idle = clock_ms() - last_use_ms_;
  if (idle >= lock_after_ms_) {
    lock();
    return -1;
  }
  return static_cast<int64_t>(lock_after_ms_ - idle);
}

// The gate before the held key is used. It also restarts the idle time, so a command counts as use
// even if it fails later on.
void Vault::check_unlocked() {
  if (idle_remaining_ms() < 0) fail(FailureKind::kLocked, "The vault is locked");
  last_use_ms_ = clock_ms();
}

// The held key belongs to the old salt and cannot open the file any more, so it is dropped before
// the failure is reported.
void Vault::lock_and_fail() {
  lock();
  fail(FailureKind::kLocked,
       "The vault is locked: the database's passphrase was changed elsewhere");
}

// Returns only when the database is open; every other outcome throws. A missing or unreadable file
// leaves the vault unlocked, so a later command can succeed once the file is back. `for_change`
// must be true for callers that go on to write, since they use opened.lock.
void Vault::open_file(OpenedDatabase& opened, bool whole, bool for_change) {
  check_unlocked();
  switch (open_held(opened, whole, for_change)) {
    case HeldOpening::kOpened:
      return;
    case HeldOpening::kNoFile:
      fail(FailureKind::kNotFound, "The database file no longer exists");
    case HeldOpening::kOtherSalt:
      // Throws, so control does not run on into the next case.
      lock_and_fail();
    case HeldOpening::kNotOpened:
      break;
  }
  fail(FailureKind::kCannotOpen, kCannotOpen);
}

// Runs `load` on the freshly parsed document and turns its load errors into kCannotOpen. `opened`
// is gone once this returns, so the result of `load` must own its data and not point into the
// document.
template <class Load>
auto Vault::read_whole(Load load) {
  OpenedDatabase opened(path_, key_, *parser_);
  // Parsed whole, for the times in the log.
  open_file(opened, true, false);
  try {
    return load(opened.parsed.document);
  } catch (const ombrix_data::DatabaseLoadError&) {
    fail(FailureKind::kCannotOpen, kCannotOpen);
  }
}

ombrix_data::EntriesWithTimes Vault::read_entries() {
  return read_whole(ombrix_data::load_entries_with_times);
}

// Every edit of entries takes this path: open under the write lock, load, apply `change` in
// memory, write back. The lock is held from the reading to the writing, so an edit by another
// process cannot fall in between and be lost. An exception at any step before the write leaves the
// file as it was. `stored_name` names the entry to answer with; when it is null the answer is
// empty.
template <class Change>
ombrix_core::SecretString Vault::change(Change change, const std::string* stored_name) {
  OpenedDatabase opened(path_, key_, *parser_);
  // Parsed as the entry commands parse it: the log is copied, not read.
  open_file(opened, false, true);
  ombrix_data::Database loaded;
  try {
    load_for_change(opened, loaded);
    change(loaded);
  } catch (const ombrix_data::DatabaseLoadError&) {
    fail(FailureKind::kCannotOpen, kCannotOpen);
  } catch (const ombrix_data::EntryDoesNotExist&) {
    fail(FailureKind::kNoEntry, "There is no entry of this name");
  } catch (const ombrix_data::EntryAlreadyExists&) {
    fail(FailureKind::kEntryExists, "An entry of this name exists already");
  }
  ombrix_core::SecretString answer;
  // Built before the write, so that a failure here cannot report an error for a change that is
  // already on disk.
  if (stored_name != nullptr) answer = stored_entry(loaded, *stored_name);
  loaded.write(opened.storage, opened.key(), *opened.lock);
  return answer;
}

// Serves both list and search: a null query takes every entry. Otherwise an entry is taken if its
// name or the value of a property that is not secret contains the query, both folded. Secret
// properties are neither matched nor shown with their values; only their names are given, in
// "secrets".
ombrix_core::SecretString Vault::summaries(const std::string_view* query) {
  const ombrix_data::EntriesWithTimes loaded = read_entries();
  const ombrix_core::SecretString folded_query = query != nullptr ? fold(*query) : "";
  const auto matches = [&](std::string_view text) {
    // An empty query is found at position 0 of any text, so it selects every entry as list does.
    return fold(text).find(folded_query) != ombrix_core::SecretString::npos;
  };
  ombrix_core::SecretString out = "[";
  for (const auto& [name, entry] : loaded.entries) {
    if (query != nullptr && !matches(name)) {
      bool found = false;
      for (const auto& property : entry.properties) {
        if (!is_secret(property.first) && matches(property.second)) {
          found = true;
          break;
        }
      }
      if (!found) continue;
    }
    // Anything beyond the opening bracket means an entry has been written already. A loop counter
    // would not do, as entries may be skipped.
    if (out.size() > 1) out += ", ";
    out += "{\"name\": ";
    json::append_string(out, name);
    out += ", \"edited\": ";
    append_quoted_time(out, edited_of(loaded, name, entry));
    out += ", \"properties\": {";
    bool first = true;
    for (const auto& property : entry.properties) {
      if (is_secret(property.first)) continue;
      if (!first) out += ", ";
      first = false;
      json::append_string(out, property.first);
      out += ": ";
      json::append_string(out, property.second);
    }
    out += "}, \"secrets\": [";
    // Reset for the second pass, which writes its own list.
    first = true;
    for (const auto& property : entry.properties) {
      if (!is_secret(property.first)) continue;
      if (!first) out += ", ";
      first = false;
      json::append_string(out, property.first);
    }
    out += "]}";
  }
  out += "]";
  return out;
}

// The comparison is exact: with "password" listed as secret, a property named "Password" is not,
// and summaries shows its value.
bool Vault::is_secret(const std::string& property) const {
  return std::binary_search(secret_properties_.begin(), secret_properties_.end(), property);
}

ombrix_core::SecretString Vault::list() { return summaries(nullptr); }

ombrix_core::SecretString Vault::search(std::string_view query) { return summaries(&query); }

// Gives every property with its value, the secret ones included, unlike list and search. An
// unknown name is no failure here: the answer is the JSON text null.
ombrix_core::SecretString Vault::get(std::string_view name) {
  const std::optional<ombrix_data::EntryWithTime> found =
      read_whole([name](simdjson::dom::element document) {
        return ombrix_data::load_entry_with_time(document, name);
      });
  if (!found) return "null";
  ombrix_core::SecretString out;
  append_entry(out, name, found->changed, found->entry.properties);
  return out;
}

ombrix_core::SecretString Vault::create(const std::string& name, std::string_view properties_json) {
  ombrix_data::DataEntry entry = entry_from(name, properties_json);
  return change(
      [&](ombrix_data::Database& database) { database.add_data_entry(std::move(entry)); },
      &name);
}

ombrix_core::SecretString Vault::update(const std::string& name, std::string_view properties_json) {
  ombrix_data::DataEntry entry = entry_from(name, properties_json);
  return change(
      [&](ombrix_data::Database& database) { database.update_entry(std::move(entry)); },
      &name);
}

// Adds all the entries or none. The whole array is checked before the file is opened, and the
// entries then go in through a single change, so one refused entry stops the write for the others
// too. Returns the number of entries; an empty array gives 0 but still rewrites the file.
size_t Vault::create_many(std::string_view entries_json) {
  json::Parser parser;
  simdjson::dom::element list;
  if (!json::parse(parser, entries_json, list) || !list.is_array()) {
    fail(FailureKind::kInvalidEntry, "The entries must be an array of {name, properties}");
  }
  std::vector<ombrix_data::DataEntry> entries;
  const simdjson::dom::array items = list.get_array().value_unsafe();
  for (simdjson::dom::element item : items) {
    simdjson::dom::element name;
    simdjson::dom::element properties;
    // The order matters: a member is looked up only in an object, and the name's type is tested
    // only once it is found. That the properties form an object is left to properties_from.
    if (!item.is_object() || !json::find_member(item, "name", name) || !name.is_string() ||
        !json::find_member(item, "properties", properties)) {
      fail(FailureKind::kInvalidEntry, "Every entry must be {name, properties}");
    }
    const std::string entry_name(name.get_string().value_unsafe());
    check_name(entry_name);
    entries.emplace_back(entry_name, properties_from(properties));
  }
  change([&](ombrix_data::Database& database) {
    for (ombrix_data::DataEntry& entry : entries) database.add_data_entry(std::move(entry));
  });
  // The entries have been moved from, but the vector keeps its length.
  return entries.size();
}

// Passes no name to answer with, since stored_entry would look for an entry that is gone.
void Vault::remove(const std::string& name) {
  change([&](ombrix_data::Database& database) { database.remove_data_entry(name); });
}

ombrix_core::SecretString Vault::rename(const std::string& from, const std::string& to) {
  check_name(to);
  // The answer is looked up under the new name, the only one left after the change.
  return change(
      [&](ombrix_data::Database& database) { database.rename_entry(from, to); }, &to);
}

ombrix_core::SecretString Vault::history(const std::string& name) {
  return read_whole(
      [&name](simdjson::dom::element document) {
        // The records are views into the document, so the text is made here, while the document is
        // still open.
        return ombrix_data::entry_history_json(ombrix_data::read_log(document), name);
      });
}

// Joins a remote copy's log into the local file and returns whether the result still has to be
// pushed. The remote copy is decoded, decrypted and parsed first, so the slow derivation and most
// refusals come before the local file is locked. The merged document is written under the key
// whose passphrase changed last, and if that is the remote one, the vault takes it over.
bool Vault::merge(const std::string& salt_text, const ombrix_core::TextSource& content,
                  std::optional<std::string_view> remote_passphrase) {
  check_unlocked();
  ombrix_enc::EncryptedMessage remote_message = decode_remote_message(content);
  std::string remote_salt = decode_remote_text(salt_text, "salt");
  if (remote_salt.size() != ombrix_enc::SALT_BYTES) {
    fail(FailureKind::kCannotOpen, "The remote salt is not 16 bytes long");
  }
  // The held key opens a copy under the vault's own salt: no derivation.
  ombrix_enc::Key remote_key;
  // Worked out now because the derivation below moves remote_salt away.
  const bool own_salt = remote_salt == key_.salt();
  if (!own_salt) {
    if (!remote_passphrase) {
      fail(FailureKind::kCannotOpen,
           "The remote copy has another passphrase, and no remote passphrase was given");
    }
    remote_key = ombrix_enc::derive_key(*remote_passphrase, std::move(remote_salt));
  }
  // A reference, not a copy: remote_key must stay in place until the last use of opening_key.
  const ombrix_enc::Key& opening_key = own_salt ? key_ : remote_key;
  // A parser of its own, since the views in remote_log must stay valid while parser_ reads the
  // local file.
  json::Parser remote_parser;
  std::vector<ombrix_data::RecordView> remote_log;
  size_t remote_size = 0;
  ombrix_data::time_point remote_changed;
  switch (open_log(std::move(remote_message), opening_key, remote_parser, remote_log,
                   remote_size, remote_changed)) {
    case LogOpening::kOpened:
      break;
    case LogOpening::kNotOpened:
      fail(FailureKind::kCannotOpen, "The remote passphrase does not open the remote copy");
    case LogOpening::kNoDocument:
      fail(FailureKind::kRemoteDocument,
           "The remote copy opened but holds no database document; nothing was written");
  }

  OpenedDatabase opened(path_, key_, *parser_);
  open_file(opened, true, true);
  std::vector<ombrix_data::RecordView> local_log;
  try {
    local_log = ombrix_data::read_log(opened.parsed.document);
  } catch (const ombrix_data::DatabaseLoadError&) {
    fail(FailureKind::kCannotOpen, kCannotOpen);
  }
  // A passphrase changed here later than the remote copy's last change is
  // the one to keep: the merge stays under the vault's key, and the next
  // push carries it to the remote copy.
  const ombrix_data::time_point local_changed =
      ombrix_data::passphrase_changed_of(opened.parsed.document);
  // A passphrase changed here at noon beats one changed remotely at eleven. On equal times the
  // remote copy's key is used, which is the vault's own when the salts are equal.
  const bool keep_local_key = local_changed > remote_changed;
  ombrix_data::MergedDocument merged =
      ombrix_data::merge_logs(std::move(local_log), std::move(remote_log),
                              opened.text.size() + remote_size, std::max(local_changed, remote_changed));
  if (keep_local_key) {
    opened.storage.write(*opened.lock, std::move(merged.text), key_);
    // The remote copy lacks the later passphrase change, so a push is due whatever the logs hold.
    return true;
  }
  opened.storage.write(*opened.lock, std::move(merged.text), opening_key);
  // After the write, for two reasons: opening_key refers to remote_key, which this empties, and a
  // failed write must leave the vault with the key that still opens the file.
  if (!own_salt) key_ = std::move(remote_key);
  return merged.push_pending;
}

// Re-encrypts the file under a key from the new passphrase and a fresh salt. Other vaults open on
// this file then find a salt that is not theirs and lock themselves. Both derivations come before
// the file is opened for the change, so the lock is not held during them.
void Vault::change_passphrase(std::string_view current, std::string_view next) {
  check_unlocked();
  // The current passphrase must be the vault's: its key under the vault's
  // salt must be the held one.
  if (!ombrix_enc::derive_key(current, key_.salt()).same_bytes(key_)) {
    fail(FailureKind::kCannotOpen, "The current passphrase is not the database's");
  }
  ombrix_enc::Key next_key = ombrix_enc::derive_key(next, ombrix_enc::generate_key_salt());
  OpenedDatabase opened(path_, key_, *parser_);
  // Parsed as the entry commands parse it: the log is copied, not read.
  open_file(opened, false, true);
  // The document remembers when, so that a merge with a copy pulled before
  // keeps this passphrase.
  std::optional<ombrix_core::SecretString> changed =
      ombrix_data::with_passphrase_change(opened.parsed, ombrix_data::now());
  // Without a changed text, the document is written as it was read, only under the new key.
  opened.storage.write(*opened.lock, changed ? std::move(*changed) : std::move(opened.text),
                       next_key);
  // Replaced only now: had the write thrown, the old key would still match the file.
  key_ = std::move(next_key);
}

// Finds the entry's secret and computes its code for at_ms, the time the caller gives. Nothing is
// written. A missing entry and an entry without the property fail with different kinds, so a
// caller can tell them apart.
TotpCode Vault::totp(const std::string& name, uint64_t at_ms) {
  OpenedDatabase opened(path_, key_, *parser_);
  // Parsed as the entry commands parse it: no record is read.
  open_file(opened, false, false);
  ombrix_data::Database loaded;
  try {
    load_for_change(opened, loaded);
  } catch (const ombrix_data::DatabaseLoadError&) {
    fail(FailureKind::kCannotOpen, kCannotOpen);
  }
  const auto entry = loaded.entries.find(name);
  if (entry == loaded.entries.end()) {
    fail(FailureKind::kNoEntry, "There is no entry of this name");
  }
  const auto secret = entry->second.properties.find("totp");
  if (secret == entry->second.properties.end()) {
    fail(FailureKind::kNoTotp, "The entry has no one-time-code secret (no totp property)");
  }
  // The stored text is parsed anew on each call, so text that is no valid secret fails here with
  // kInvalidTotp.
  return totp_code(secret->second, at_ms);
}

// Collects the entries that have a password and leaves the judging to audit_report. AuditedEntry
// holds pointers into `loaded`, which must therefore stay alive and unchanged until the report is
// made.
ombrix_core::SecretString Vault::audit(int64_t at_ms) {
  const ombrix_data::EntriesWithTimes loaded = read_entries();
  std::vector<AuditedEntry> entries;
  entries.reserve(loaded.entries.size());
  for (const auto& [name, entry] : loaded.entries) {
    const auto password = entry.properties.find("password");
    // An entry with no password, or an empty one, has nothing to audit and is left out of the
    // report's input.
    if (password == entry.properties.end() || password->second.empty()) continue;
    const auto username = entry.properties.find("username");
    AuditedEntry audited;
    audited.name = &name;
    audited.password = &password->second;
    // Null marks an entry without a username, as distinct from one whose username is empty.
    audited.username = username == entry.properties.end() ? nullptr : &username->second;
    audited.edited = edited_of(loaded, name, entry);
    entries.push_back(audited);
  }
  return audit_report(entries, at_ms);
}

}  // namespace ombrix_service
