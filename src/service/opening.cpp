/*
 * Turns sealed database files and Base64 remote copies into parsed documents for the service
 * commands. A local opening derives or borrows a key, decrypts the text and parses it, leaving
 * storage, key, text, parse result and any write lock together in one OpenedDatabase;
 * load_for_change() then fills a database from that. Writers take the lock before they read the
 * content, so that what they change is what they replace. A remote copy is decoded into an
 * encrypted message instead, and open_log() reads its change log.
 */
#include "ombrix/service/opening.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "ombrix/base64.h"
#include "ombrix/data/json.h"
#include "ombrix/data/log_merge.h"
#include "ombrix/failure.h"

namespace ombrix_service {

OpenedDatabase::OpenedDatabase(const std::string& path) : storage(path), parser(own_parser) {}

// Only the address of the key is kept, so the caller's key has to outlive this object.
OpenedDatabase::OpenedDatabase(const std::string& path, const ombrix_enc::Key& held_key)
    : storage(path), held_key(&held_key), parser(own_parser) {}

// Both the key and the parser stay the caller's and have to outlive this object.
OpenedDatabase::OpenedDatabase(const std::string& path, const ombrix_enc::Key& held_key,
                               ombrix_data::json::Parser& kept_parser)
    : storage(path), held_key(&held_key), parser(kept_parser) {}

// A borrowed parser lives on after this object, so it is cleared to keep no document behind; the
// own parser goes with its owner.
OpenedDatabase::~OpenedDatabase() {
  if (&parser != &own_parser) parser.clear();
}

// `size` is set as soon as the message decrypts, even if the text then proves to be no document;
// `log` and `passphrase_changed` are filled only for kOpened. The records are views that rely on
// `parser`, so it has to outlive them and must not parse again meanwhile.
LogOpening open_log(ombrix_enc::EncryptedMessage message, const ombrix_enc::Key& key,
                    ombrix_data::json::Parser& parser,
                    std::vector<ombrix_data::RecordView>& log, size_t& size,
                    ombrix_data::time_point& passphrase_changed) {
  simdjson::dom::element document;
  {
    // The parser keeps what it needs; the opened text goes before the log
    // is read.
    ombrix_core::SecretString text;
    if (!ombrix_enc::open_message(std::move(message), key, text)) return LogOpening::kNotOpened;
    size = text.size();
    if (!ombrix_data::json::parse(parser, text, document)) return LogOpening::kNoDocument;
  }
  try {
    log = ombrix_data::read_log(document);
  } catch (const ombrix_data::DatabaseLoadError&) {
    return LogOpening::kNoDocument;
  }
  passphrase_changed = ombrix_data::passphrase_changed_of(document);
  return LogOpening::kOpened;
}

// Reads `opened.parsed`, so it has to follow an opening that returned true.
void load_for_change(const OpenedDatabase& opened, ombrix_data::Database& loaded) {
  ombrix_data::load_keeping_parsed_log(opened.parsed, loaded);
}


namespace {

// Derives the key from the file's salt and opens the file's document text.
void open_text(std::string_view passphrase, OpenedDatabase& opened) {
  opened.derived_key = ombrix_enc::derive_key(passphrase, opened.storage.read_key_salt());
  opened.text = opened.storage.read(opened.derived_key);
}

// Throws the failure of a remote text (`what`) that the decoder refused with
// `error`, named for the text.
[[noreturn]] void throw_bad_base64(const char* what,
                                   const ombrix_base_64::Base64DecodeError& error) {
  throw ombrix_core::Failure(ombrix_core::FailureKind::kBadBase64,
                             std::string("The ") + what + " text is not valid Base64: " + error.what());
}

}  // namespace

bool open_document(std::string_view passphrase, OpenedDatabase& opened) {
  open_text(passphrase, opened);
  // The plain parse below fills only `document`, so whatever an earlier opening left in the other
  // members is reset first.
  opened.parsed = ombrix_data::ParsedDocument();
  return ombrix_data::json::parse(opened.parser, opened.text, opened.parsed.document);
}

bool open_document_for_entries(std::string_view passphrase, OpenedDatabase& opened) {
  open_text(passphrase, opened);
  return ombrix_data::parse_for_entries(opened.parser, opened.text, opened.parsed);
}

// False means a salt that is too short or a text that does not parse. In the second case the lock
// is already held, and stays so until `opened` is destroyed.
bool open_document_for_writing(std::string_view passphrase, OpenedDatabase& opened) {
  opened.lock = lock_with_key(opened.storage, passphrase, opened.derived_key);
  if (!opened.lock) return false;
  opened.text = opened.storage.read(opened.derived_key);
  return ombrix_data::parse_for_entries(opened.parser, opened.text, opened.parsed);
}

HeldOpening open_held(OpenedDatabase& opened, bool whole, bool for_writing) {
  const ombrix_enc::Key& key = opened.key();
  // Taken before the file is looked at, so that the salt and text checked below are those the
  // writer will replace.
  if (for_writing) opened.lock = opened.storage.lock();
  ombrix_storage::DatabaseFile file(opened.storage.storage.path);
  if (!file.exists()) return HeldOpening::kNoFile;
  const std::string salt = file.read_key_salt();
  // Checked before the comparison, or a cut-off salt would be reported as kOtherSalt, as if the
  // file had merely been sealed under another key.
  if (salt.size() < ombrix_enc::SALT_BYTES) return HeldOpening::kNotOpened;
  // A key derived from another salt cannot open this file, so the caller is told without a
  // decryption being tried.
  if (salt != key.salt()) return HeldOpening::kOtherSalt;
  opened.text = ombrix_enc::decrypt_message(file.read(), key);
  opened.parsed = ombrix_data::ParsedDocument();
  const bool parsed =
      whole ? ombrix_data::json::parse(opened.parser, opened.text, opened.parsed.document)
            : ombrix_data::parse_for_entries(opened.parser, opened.text, opened.parsed);
  return parsed ? HeldOpening::kOpened : HeldOpening::kNotOpened;
}

// The slow derivation runs before the lock and is repeated under it only if the salt has changed
// meanwhile. Say the key comes from salt A and another writer re-seals the file under salt B
// before the lock is taken: the second read finds B, and the key is derived again from the same
// passphrase. An empty result means that no lock was taken and `key` was left alone.
std::optional<ombrix_storage::WriteLock> lock_with_key(
    const ombrix_storage::EncryptedStorage& storage, std::string_view passphrase,
    ombrix_enc::Key& key) {
  std::string salt = storage.read_key_salt();
  if (salt.size() < ombrix_enc::SALT_BYTES) return std::nullopt;
  key = ombrix_enc::derive_key(passphrase, salt);
  ombrix_storage::WriteLock lock = storage.lock();
  std::string locked_salt = storage.read_key_salt();
  if (locked_salt != salt) key = ombrix_enc::derive_key(passphrase, std::move(locked_salt));
  return lock;
}

std::string decode_remote_text(std::string text, const char* what) {
  try {
    return ombrix_base_64::decode(std::move(text));
  } catch (const ombrix_base_64::Base64DecodeError& error) {
    throw_bad_base64(what, error);
  }
}

// `out` needs the room that remote_content_room() gives. A text of 150000 characters goes through
// in pieces of 65536, 65536 and 18928; an empty one skips the loop and leaves the verdict to
// finish().
size_t decode_remote_content(const ombrix_core::TextSource& text, unsigned char* out) {
  // Copied out and decoded a piece at a time, in the caches (bench/findings.md).
  constexpr size_t kPieceSize = 64 * 1024;  // a multiple of 16
  const size_t size = text.size();
  std::unique_ptr<char[]> chars(new char[std::min(size, kPieceSize)]);
  ombrix_base_64::Decoder decoder(size);
  try {
    for (size_t offset = 0; offset < size; offset += kPieceSize) {
      const size_t count = std::min(kPieceSize, size - offset);
      text.copy(offset, count, chars.get());
      // Each piece is written right after the bytes of the one before.
      out += decoder.add(reinterpret_cast<const unsigned char*>(chars.get()), count, out);
    }
    return decoder.finish();
  } catch (const ombrix_base_64::Base64DecodeError& error) {
    throw_bad_base64("content", error);
  }
}

size_t remote_content_room(const ombrix_core::TextSource& text) {
  return ombrix_base_64::decoded_room(text.size());
}

ombrix_enc::EncryptedMessage decode_remote_message(const ombrix_core::TextSource& text) {
  ombrix_core::SecretString bytes;
  bytes.resize(remote_content_room(text) + simdjson::SIMDJSON_PADDING);
  // The decoding runs before this resize, into the buffer sized above; its result then cuts the
  // buffer to the real length.
  bytes.resize(decode_remote_content(text, reinterpret_cast<unsigned char*>(&bytes[0])));
  return ombrix_enc::message_from_bytes(std::move(bytes));
}

}  // namespace ombrix_service
