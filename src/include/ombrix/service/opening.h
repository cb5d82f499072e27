#ifndef OMBRIX_SERVICE_OPENING_H
#define OMBRIX_SERVICE_OPENING_H

#include <simdjson.h>

#include <optional>
#include <string>
#include <vector>

#include "ombrix/data/document.h"
#include "ombrix/data/json.h"
#include "ombrix/data/record.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/text_source.h"
#include "ombrix/storage/encrypted_storage.h"

// Steps shared by the commands that open a database document.
namespace ombrix_service {

// A database file opened for one call: the key that opens it (derived by
// the call, or held by a vault), the opened text and its parse. `parsed`
// refers into `parser` and `text` and lives as long as this object. The
// opened text is kept: the entry commands copy the unchanged part of it.
struct OpenedDatabase {
  // For a call that derives its own key.
  explicit OpenedDatabase(const std::string& path);
  // For a key held elsewhere (a vault's), which must outlive this object.
  OpenedDatabase(const std::string& path, const ombrix_enc::Key& held_key);
  // The same with a parser kept across calls, whose memory stays mapped
  // (bench/findings.md); the strings of this call are wiped from it when
  // this object goes.
  OpenedDatabase(const std::string& path, const ombrix_enc::Key& held_key,
                 ombrix_data::json::Parser& kept_parser);
  ~OpenedDatabase();
  OpenedDatabase(const OpenedDatabase&) = delete;
  OpenedDatabase& operator=(const OpenedDatabase&) = delete;

  const ombrix_enc::Key& key() const { return held_key != nullptr ? *held_key : derived_key; }

  ombrix_storage::EncryptedStorage storage;
  ombrix_enc::Key derived_key;
  const ombrix_enc::Key* held_key = nullptr;
  std::optional<ombrix_storage::WriteLock> lock;  // held when the call will write
  ombrix_core::SecretString text;
  ombrix_data::json::Parser own_parser;
  ombrix_data::json::Parser& parser;  // own_parser, or a kept one
  ombrix_data::ParsedDocument parsed;
};

// Derives the key from `passphrase` and the file's salt, opens the sealed
// document and parses it whole. False when the opened text is no JSON (wrong
// passphrase, missing or damaged file).
bool open_document(std::string_view passphrase, OpenedDatabase& opened);

// open_document() for the entry commands, which read no record but the
// last: the earlier records are left out of the parse when they are in the
// written form (ombrix_data::parse_for_entries). The same answer.
bool open_document_for_entries(std::string_view passphrase, OpenedDatabase& opened);

// open_document_for_entries() for a command that changes the database: the
// write lock is taken (lock_with_key) before the document is read, and stays
// in `opened` for the write.
bool open_document_for_writing(std::string_view passphrase, OpenedDatabase& opened);

// How a file opened with a held key.
enum class HeldOpening {
  kOpened,     // parsed as asked
  kNoFile,     // no database file at the path (ENOENT, ENOTDIR)
  kOtherSalt,  // the file's salt is no longer the key's: the key does not fit
  kNotOpened,  // too short for a whole salt, or the key does not open it to JSON (damaged file)
};

// Opens the file with the held key of `opened` and parses it (whole, or for
// the entry commands); with `for_writing`, under the write lock, taken
// before the file is read. The salt and the document come from one open
// file. Throws a failure of kind kStorage when a file is there and the
// system fails to open or read it.
HeldOpening open_held(OpenedDatabase& opened, bool whole, bool for_writing);

// How a sealed copy opened for a merge.
enum class LogOpening {
  kOpened,      // its change log is in `log`
  kNotOpened,   // the key does not open it
  kNoDocument,  // it opens, but holds no database document
};

// Opens a sealed document, parses it into `parser` and reads its change log
// into `log` (views into the parser, which keeps the opened text's strings).
// `size` is set to the length of the opened text, `passphrase_changed` to the
// time of the document's last passphrase change (the epoch for none).
LogOpening open_log(ombrix_enc::EncryptedMessage message, const ombrix_enc::Key& key,
                    ombrix_data::json::Parser& parser,
                    std::vector<ombrix_data::RecordView>& log, size_t& size,
                    ombrix_data::time_point& passphrase_changed);

// Loads the document opened for the entry commands without building its
// change log, which no entry change reads: in a vault used for years it is
// most of the document. Throws DatabaseLoadError when it is no database
// document.
void load_for_change(const OpenedDatabase& opened, ombrix_data::Database& loaded);


// Sets `key` to the key of `passphrase` under the file's salt and takes the
// file's write lock. The derivation runs before the lock, so that writers
// wait only for each other's file work; should another writer have changed
// the salt meanwhile, the key is derived again. Returns nothing, and locks
// nothing, when the file holds no whole salt: there is no database to change.
std::optional<ombrix_storage::WriteLock> lock_with_key(
    const ombrix_storage::EncryptedStorage& storage, std::string_view passphrase,
    ombrix_enc::Key& key);

// Decodes a Base64 text handed in by a script; throws an ombrix_core::Failure
// (kBadBase64) naming the text (`what`) and the decoder's message.
std::string decode_remote_text(std::string text, const char* what);

// Decodes the Base64 text of a remote copy's sealed string (nonce and
// ciphertext), read piece by piece, to `out`, which has room for
// remote_content_room(text) bytes; returns the number of bytes. Throws an
// ombrix_core::Failure (kBadBase64) as decode_remote_text(text, "content") does.
size_t decode_remote_content(const ombrix_core::TextSource& text, unsigned char* out);

// The room decode_remote_content() needs.
size_t remote_content_room(const ombrix_core::TextSource& text);

// decode_remote_content() as a message to open. The ciphertext keeps room
// for the JSON parser after the text it opens to, so the opened document is
// parsed in place.
ombrix_enc::EncryptedMessage decode_remote_message(const ombrix_core::TextSource& text);

}  // namespace ombrix_service

#endif
