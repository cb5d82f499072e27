#include "ombrix/storage/encrypted_storage.h"

#include <cerrno>
#include <limits>
#include <utility>

#include "file_io.h"

namespace ombrix_storage {

namespace {

// Every reader takes exactly 16 salt bytes at offset 7; a salt of another
// length would shift the sealed string and the file would never open.
void check_salt(const std::string& key_salt) {
  if (key_salt.size() != ombrix_enc::SALT_BYTES) {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kStorage,
                          "The key salt must be 16 bytes long, not " +
                              std::to_string(key_salt.size()));
  }
}

// The sealed message from offset 23 to the end; `error` the errno of a read
// that failed, 0 when none did (the message then does not open). The nonce
// and the ciphertext are read into their own strings, which gives what
// message_from_string() makes of the whole sealed string without copying the
// ciphertext out of it.
ombrix_enc::EncryptedMessage read_message(ombrix_platform::ReadableFile& file,
                                                  int& error) {
  constexpr uint64_t nonce_offset = VERSION_TAG_SIZE + ombrix_enc::SALT_BYTES;
  const ombrix_core::SecretString nonce_bytes =
      file_io::read_from(file, nonce_offset, ombrix_enc::NONCE_BYTES, 0, error);
  std::string nonce(nonce_bytes.data(), nonce_bytes.size());
  if (error != 0 || nonce.size() < ombrix_enc::NONCE_BYTES) {
    return ombrix_enc::message_from_string(std::move(nonce));
  }
  // The document is opened in place in this string, and the JSON parser
  // reads it in place when 64 bytes of room follow the text.
  constexpr size_t parser_room = 64;
  ombrix_core::SecretString ciphertext =
      file_io::read_from(file, nonce_offset + ombrix_enc::NONCE_BYTES,
                         std::numeric_limits<uint64_t>::max(), parser_room, error);
  return ombrix_enc::EncryptedMessage(std::move(ciphertext), std::move(nonce));
}

const char kReadFailure[] = "Could not read the database file";

}  // namespace

EncryptedStorage::EncryptedStorage(const char* path) : storage(path) {}

EncryptedStorage::EncryptedStorage(std::string path)
    : storage(std::move(path)) {}

std::string EncryptedStorage::read_key_salt() const {
  return file_io::read_range(storage.path, VERSION_TAG_SIZE,
                             ombrix_enc::SALT_BYTES);
}

ombrix_enc::EncryptedMessage EncryptedStorage::read() const {
  const std::unique_ptr<ombrix_platform::ReadableFile> file =
      ombrix_platform::env().open_readable(storage.path);
  if (!file) return ombrix_enc::message_from_string("");
  // A failed read cuts the message short, and it does not open.
  int error = 0;
  return read_message(*file, error);
}

ombrix_core::SecretString EncryptedStorage::read(const ombrix_enc::Key& key) const {
  return ombrix_enc::decrypt_message(read(), key);
}

WriteLock EncryptedStorage::lock() const { return storage.lock(); }

void EncryptedStorage::write(const WriteLock& lock, ombrix_core::SecretString text,
                             const ombrix_enc::Key& key) const {
  check_salt(key.salt());
  ombrix_enc::EncryptedMessage message =
      ombrix_enc::encrypt_message(std::move(text), key);
  write(lock, std::move(message), key.salt());
}

void EncryptedStorage::write(const WriteLock& lock, ombrix_enc::EncryptedMessage message,
                             std::string key_salt) const {
  check_salt(key_salt);
  // Written from its parts: joining them first would copy the whole sealed
  // document twice.
  file_io::replace_file(lock, storage.path, storage.get_temp_path(),
                        {std::string_view(VERSION_TAG, VERSION_TAG_SIZE), key_salt,
                         message.nonce, message.ciphertext});
}

void EncryptedStorage::write(ombrix_core::SecretString text, const ombrix_enc::Key& key) const {
  write(lock(), std::move(text), key);
}

void EncryptedStorage::write(ombrix_enc::EncryptedMessage message, std::string key_salt) const {
  write(lock(), std::move(message), std::move(key_salt));
}

void EncryptedStorage::write(const WriteLock& lock, std::string_view sealed,
                             std::string key_salt) const {
  check_salt(key_salt);
  file_io::replace_file(lock, storage.path, storage.get_temp_path(),
                        {std::string_view(VERSION_TAG, VERSION_TAG_SIZE), key_salt, sealed});
}

DatabaseFile::DatabaseFile(const std::string& path) {
  const int error = ombrix_platform::env().open_readable(path, file_);
  if (error != 0 && error != ENOENT && error != ENOTDIR) {
    file_io::fail("Could not open the database file", error);
  }
}

DatabaseFile::~DatabaseFile() = default;

std::string DatabaseFile::read_key_salt() {
  int error = 0;
  const ombrix_core::SecretString salt =
      file_io::read_from(*file_, VERSION_TAG_SIZE, ombrix_enc::SALT_BYTES, 0, error);
  if (error != 0) file_io::fail(kReadFailure, error);
  return std::string(salt.data(), salt.size());
}

ombrix_enc::EncryptedMessage DatabaseFile::read() {
  int error = 0;
  ombrix_enc::EncryptedMessage message = read_message(*file_, error);
  if (error != 0) file_io::fail(kReadFailure, error);
  return message;
}

}  // namespace ombrix_storage
