#ifndef OMBRIX_SERVICE_VAULT_H
#define OMBRIX_SERVICE_VAULT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrix/encryption/key.h"
#include "ombrix/secret.h"
#include "ombrix/service/totp.h"
#include "ombrix/text_source.h"

// A database unlocked once: the key is derived when the vault opens and held
// in guarded memory; every call reads the file as it is then, opens it with
// the held key, answers and wipes what it opened. Changes write the same
// records as the commands, under the writer lock, with a fresh nonce and no
// derivation. Failures are ombrix_core::Failure with the vault's kinds (kLocked,
// kNotFound, kCannotOpen, kEntryExists, kNoEntry, kInvalidEntry, kNoTotp,
// kInvalidTotp) or the
// storage kinds; nothing is written when one is thrown. One thread at a time.
namespace ombrix_data {
struct EntriesWithTimes;
namespace json {
class Parser;
}
}

namespace ombrix_service {

struct OpenedDatabase;

struct VaultOptions {
  bool create = false;
  // Property names that list() and search() never hand out.
  std::vector<std::string> secret_properties{"notes", "password", "totp"};
  // Locks after this long without a call (time asleep counts); 0 never.
  uint64_t lock_after_ms = 300000;
};

class Vault {
 public:
  // Derives the key from `passphrase` under the file's salt and checks that
  // it opens the document. kNotFound without a file (unless `create`, which
  // makes an empty database as createDB does, and only when nothing is at
  // the path), kCannotOpen when the file is too short for a whole salt, the
  // passphrase does not open it or the document does not load, kStorage when
  // the system fails to open or read a file that is there.
  Vault(std::string path, std::string_view passphrase, VaultOptions options);
  ~Vault();
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  // Wipes the key; every later call but these three throws kLocked.
  void lock() noexcept;
  // Locks first when the idle time has passed.
  bool is_locked();
  // Milliseconds until the idle lock (locking when it is due): -1 when
  // locked, INT64_MAX when the vault never locks by itself.
  int64_t idle_remaining_ms();

  // JSON texts, as the script receives them.
  // [{"name", "edited", "properties", "secrets"}] in byte order of names,
  // without the secret properties.
  ombrix_core::SecretString list();
  // list() of the entries whose name or a non-secret value contains
  // `query`, ignoring case by Unicode case folding.
  ombrix_core::SecretString search(std::string_view query);
  // {"name", "edited", "properties"}, or null.
  ombrix_core::SecretString get(std::string_view name);
  // The entry as stored. `properties_json`: an object of string values.
  ombrix_core::SecretString create(const std::string& name, std::string_view properties_json);
  ombrix_core::SecretString update(const std::string& name, std::string_view properties_json);
  // [{"name", "properties"}] added in one write, all or none; the count.
  size_t create_many(std::string_view entries_json);
  void remove(const std::string& name);
  ombrix_core::SecretString rename(const std::string& from, const std::string& to);
  // The records under `name`, oldest first, as entryHistory gives them.
  ombrix_core::SecretString history(const std::string& name);
  // mergeDb's merge with the held key when the remote copy has the vault's
  // salt, else with the key of `remote_passphrase`; the vault then holds
  // the remote key. Whether the remote copy lacks what the merge holds.
  bool merge(const std::string& salt_text, const ombrix_core::TextSource& content,
             std::optional<std::string_view> remote_passphrase);
  // The same document under a fresh salt and the key of `next`; kCannotOpen
  // when `current` is not the passphrase.
  void change_passphrase(std::string_view current, std::string_view next);
  // The one-time code of the entry's `totp` property at `at_ms`
  // (milliseconds since the epoch): kNoEntry without the entry, kNoTotp
  // when it has no such property, kInvalidTotp when it cannot be read.
  TotpCode totp(const std::string& name, uint64_t at_ms);
  // audit_report() of every entry with a password that is not empty, in
  // byte order of names, ages counted to `at_ms`.
  ombrix_core::SecretString audit(int64_t at_ms);

 private:
  void open_existing(std::string_view passphrase);
  // Opens the file with the held key and parses it (whole, or as the entry
  // commands do), for a change under the writer lock; throws kLocked (and
  // locks) when its salt is no longer the key's, kNotFound when it
  // vanished, kCannotOpen when it does not open, kStorage when the system
  // fails to open or read it.
  void open_file(OpenedDatabase& opened, bool whole, bool for_change);
  // Opens and parses the file whole and answers what `load` of its document
  // holds; kCannotOpen when `load` answers nothing (the document does not
  // load).
  template <class Load>
  auto read_whole(Load load);
  ombrix_data::EntriesWithTimes read_entries();
  // Applies `change` to the database under the writer lock and writes it
  // once; answers the entry `stored_name` as stored, when given. A change
  // that `change` answers refused writes nothing and throws kNoEntry or
  // kEntryExists.
  template <class Change>
  ombrix_core::SecretString change(Change change, const std::string* stored_name = nullptr);
  ombrix_core::SecretString summaries(const std::string_view* query);
  bool is_secret(const std::string& property) const;
  // Throws kLocked when locked or idle too long; counts the call as use.
  void check_unlocked();
  [[noreturn]] void lock_and_fail();

  std::string path_;
  ombrix_enc::Key key_;
  // Kept across calls, its strings wiped after each (bench/findings.md).
  std::unique_ptr<ombrix_data::json::Parser> parser_;
  bool locked_ = false;
  std::vector<std::string> secret_properties_;  // sorted
  uint64_t lock_after_ms_ = 0;
  uint64_t last_use_ms_ = 0;
};

}  // namespace ombrix_service

#endif
