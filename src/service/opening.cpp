#include "ombrix/service/opening.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "ombrix/base64.h"
#include "ombrix/data/json.h"
#include "ombrix/failure.h"

namespace ombrix_service {

OpenedDatabase::OpenedDatabase(const std::string& path) : storage(path), key("", "") {}

bool load_for_change(const OpenedDatabase& opened, ombrix_data::PartlyLoadedDatabase& loaded) {
  try {
    loaded = ombrix_data::load_keeping_parsed_log(opened.document, opened.text);
    return true;
  } catch (const ombrix_data::DatabaseLoadError&) {
    return false;
  }
}

void write_changed(const OpenedDatabase& opened, const ombrix_data::PartlyLoadedDatabase& loaded) {
  opened.storage.write(*opened.lock, ombrix_data::serialize(loaded), opened.key);
}

bool open_document(std::string_view passphrase, OpenedDatabase& opened) {
  opened.key = ombrix_enc::derive_key(passphrase, opened.storage.read_key_salt());
  opened.text = opened.storage.read(opened.key);
  return ombrix_data::json::parse(opened.parser, opened.text, opened.document);
}

bool open_document_for_writing(std::string_view passphrase, OpenedDatabase& opened) {
  opened.lock = lock_with_key(opened.storage, passphrase, opened.key);
  if (!opened.lock) return false;
  opened.text = opened.storage.read(opened.key);
  return ombrix_data::json::parse(opened.parser, opened.text, opened.document);
}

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
    throw ombrix::Failure(ombrix::FailureKind::kBadBase64,
                          std::string("The ") + what + " text is not valid Base64: " +
                              error.what());
  }
}

ombrix_enc::EncryptedMessage decode_remote_message(const ombrix::TextSource& text) {
  // The text is copied out a piece at a time and each piece decoded while
  // it is in the caches: a copy of a whole remote copy of tens of megabytes
  // would cost fresh memory, its page faults and a second pass.
  constexpr size_t kPieceSize = 64 * 1024;  // a multiple of 16
  const size_t size = text.size();
  const size_t piece_size = std::min(size, kPieceSize);
  std::unique_ptr<char[]> chars(new char[piece_size]);
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[ombrix_base_64::decoded_room(piece_size)]);
  std::string nonce;
  ombrix::SecretString ciphertext;
  ciphertext.reserve(size / 4 * 3 + simdjson::SIMDJSON_PADDING);
  ombrix_base_64::Decoder decoder(size);
  try {
    for (size_t offset = 0; offset < size; offset += kPieceSize) {
      const size_t count = std::min(kPieceSize, size - offset);
      text.copy(offset, count, chars.get());
      const size_t written =
          decoder.add(reinterpret_cast<const unsigned char*>(chars.get()), count, bytes.get());
      // The first bytes are the nonce, the rest the ciphertext.
      const size_t to_nonce = std::min(written, ombrix_enc::NONCE_BYTES - nonce.size());
      nonce.append(reinterpret_cast<const char*>(bytes.get()), to_nonce);
      ciphertext.append(reinterpret_cast<const char*>(bytes.get()) + to_nonce, written - to_nonce);
    }
    decoder.finish();
  } catch (const ombrix_base_64::Base64DecodeError& error) {
    throw ombrix::Failure(ombrix::FailureKind::kBadBase64,
                          std::string("The content text is not valid Base64: ") + error.what());
  }
  // Too short for a nonce: a short nonce and no ciphertext, which never open.
  return ombrix_enc::EncryptedMessage(std::move(ciphertext), std::move(nonce));
}

}  // namespace ombrix_service
