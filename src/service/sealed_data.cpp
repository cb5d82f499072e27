// Commands that move a database file's parts without reading its document.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <utility>

#include "ombrix/base64.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/failure.h"
#include "ombrix/platform/env.h"
#include "ombrix/service/sealed_data.h"
#include "ombrix/service/opening.h"
#include "ombrix/storage/encrypted_storage.h"

namespace ombrix_service {

bool database_exists(const std::string& path) {
  bool exists = false;
  const int error = ombrix_platform::env().path_exists(path, exists);
  if (error == 0) return exists;
  throw ombrix_core::Failure(ombrix_core::FailureKind::kStorage,
                        std::string("Could not look up the database file: ") +
                            ombrix_platform::error_text(error));
}

std::string fetch_salt(const std::string& path) {
  return ombrix_base_64::encode(ombrix_storage::EncryptedStorage(path).read_key_salt());
}

ombrix_core::SecretString read_data(const std::string& path, std::string_view passphrase) {
  // A missing database answers at once, without the cost of a key derivation.
  if (!database_exists(path)) return ombrix_core::SecretString();
  ombrix_storage::EncryptedStorage storage(path);
  ombrix_enc::Key key = ombrix_enc::derive_key(passphrase, storage.read_key_salt());
  return storage.read(key);
}

void write_data(const std::string& path, std::string_view passphrase,
                ombrix_core::SecretString content) {
  ombrix_storage::EncryptedStorage storage(path);
  ombrix_enc::Key key = ombrix_enc::derive_key(passphrase, ombrix_enc::generate_key_salt());
  storage.write(storage.lock(), std::move(content), key);
}

ombrix_base_64::EncodedText fetch_encrypted(const std::string& path) {
  // The sealed string is the file from the end of the salt on, encoded in
  // pieces through a buffer that stays in the caches (bench/findings.md).
  ombrix_storage::FileReader file(path, ombrix_storage::VERSION_TAG_SIZE + ombrix_enc::SALT_BYTES);
  ombrix_base_64::EncodedText text;
  text.chars.reset(new char[ombrix_base_64::encoded_size(file.remaining())]);
  constexpr size_t kPieceSize = 3 * 64 * 1024;  // whole groups of three bytes
  std::unique_ptr<char[]> piece(new char[kPieceSize]);
  // Every piece but the last is whole, so that padding ends the text only.
  size_t got = kPieceSize;
  while (got == kPieceSize && file.remaining() > 0) {
    got = file.read(piece.get(), std::min<uint64_t>(kPieceSize, file.remaining()));
    ombrix_base_64::encode_to(reinterpret_cast<const unsigned char*>(piece.get()), got,
                              text.chars.get() + text.size);
    text.size += ombrix_base_64::encoded_size(got);
  }
  return text;
}

void create_db_from_remote(const std::string& path, const std::string& salt_text,
                           const ombrix_core::TextSource& content_text) {
  ombrix_storage::EncryptedStorage storage(path);
  // Both texts are decoded and checked before anything is written. The
  // sealed string is stored as it comes, never opened: it needs no memory
  // that is wiped, nor to be split.
  std::unique_ptr<unsigned char[]> sealed(new unsigned char[remote_content_room(content_text)]);
  const size_t sealed_size = decode_remote_content(content_text, sealed.get());
  std::string salt = decode_remote_text(salt_text, "salt");
  if (salt.size() != ombrix_enc::SALT_BYTES) {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kBadSalt,
                          "The salt must decode to exactly 16 bytes");
  }
  storage.write(storage.lock(),
                std::string_view(reinterpret_cast<const char*>(sealed.get()), sealed_size), salt);
}

std::string generate_password(uint32_t size, const std::string& population) {
  return ombrix_enc::generate_password(size, std::vector<char>(population.begin(), population.end()));
}

}  // namespace ombrix_service
