#ifndef OMBRIX_STORAGE_ENCRYPTED_STORAGE_H
#define OMBRIX_STORAGE_ENCRYPTED_STORAGE_H

#include <memory>
#include <string>
#include <string_view>

#include "ombrix/encryption/encryption.h"
#include "ombrix/storage/local.h"

namespace ombrix_storage {

// A database file: tag (7 bytes), salt (16), nonce (24), ciphertext with tag.
class EncryptedStorage {
 public:
  explicit EncryptedStorage(const char* path);
  explicit EncryptedStorage(std::string path);

  // Up to 16 bytes from offset 7; fewer or none for a short or missing file.
  std::string read_key_salt() const;

  // The sealed message from offset 23 to the end, not opened.
  ombrix_enc::EncryptedMessage read() const;

  // The opened content, or the empty text when `key` does not open it.
  ombrix_core::SecretString read(const ombrix_enc::Key& key) const;

  // LocalStorage::lock() of this file.
  WriteLock lock() const;

  // Seals `text` under `key` with a fresh nonce and replaces the file with
  // the tag, the key's salt and the sealed string. Throws a failure of kind
  // kStorage when the key's salt is not 16 bytes or the write fails.
  void write(const WriteLock& lock, ombrix_core::SecretString text, const ombrix_enc::Key& key) const;

  // Replaces the file with the tag, `key_salt` and the sealed string of
  // `message`. Throws a failure of kind kStorage when `key_salt` is not 16
  // bytes or the write fails.
  void write(const WriteLock& lock, ombrix_enc::EncryptedMessage message,
             std::string key_salt) const;

  // Replaces the file with the tag, `key_salt` and `sealed`, a sealed
  // string as it is stored (nonce, then ciphertext). Throws as the write
  // above does.
  void write(const WriteLock& lock, std::string_view sealed, std::string key_salt) const;
  // The two writes above under this file's lock, taken for the write.
  void write(ombrix_core::SecretString text, const ombrix_enc::Key& key) const;
  void write(ombrix_enc::EncryptedMessage message, std::string key_salt) const;

  LocalStorage storage;
};

// A database file opened once for reading, for a reader that must tell a
// file that is not there from one that the system fails to open or read (the
// vault): such a failure throws one of kind kStorage with the system's
// reason. What it reads comes from the one file it opened, whatever a writer
// renames over the path meanwhile.
class DatabaseFile {
 public:
  // Opens the file at `path`; exists() is false when there is none (ENOENT,
  // ENOTDIR).
  explicit DatabaseFile(const std::string& path);
  ~DatabaseFile();
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;

  bool exists() const { return file_ != nullptr; }

  // As EncryptedStorage's reads of the same name; only when exists().
  std::string read_key_salt();
  ombrix_enc::EncryptedMessage read();

 private:
  std::unique_ptr<ombrix_platform::ReadableFile> file_;
};

}  // namespace ombrix_storage

#endif
