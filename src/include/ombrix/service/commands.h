#ifndef OMBRIX_SERVICE_COMMANDS_H
#define OMBRIX_SERVICE_COMMANDS_H

#include <cstdint>
#include <string>

#include "ombrix/base64.h"
#include "ombrix/secret.h"
#include "ombrix/text_source.h"

// The work of the script commands, free of any script host. Each function
// takes the database file path (already resolved from the database name) and
// byte strings, and returns the command's plain result. Texts that may hold
// secrets (passphrases, entry data, opened documents, replies with entry
// data) travel in ombrix::SecretString or as views of the caller's. Failures without an
// answer of their own (storage, a busy database, key derivation, bad remote
// input) are thrown as ombrix::Failure, whose kind says which and whose
// what() is a plain message; nothing is written when one is thrown. Every
// command that writes holds the database's write lock from before it reads
// the file until the new file is in place.
namespace ombrix::service {

// Whether anything exists at `path` (links followed); false for a path too
// long to exist. Throws an ombrix::Failure (kStorage) when the file system
// cannot answer for another reason than that nothing is there.
bool database_exists(const std::string& path);

// Base64 of the file's salt bytes; the empty text when there is no file.
std::string fetch_salt(const std::string& path);

// The opened content, or the empty text (no file, wrong passphrase, damage).
ombrix::SecretString read_data(const std::string& path, std::string_view passphrase);

// Seals `content` under `passphrase` with a new salt and replaces the file.
// `content` is taken by value, so that a caller can hand over a text of many
// megabytes without a copy.
void write_data(const std::string& path, std::string_view passphrase,
                ombrix::SecretString content);

// Stores a new, empty database under `passphrase` with a new salt.
void create_db(const std::string& path, std::string_view passphrase);

// Whether `passphrase` opens the file to one complete JSON text.
bool check_key(const std::string& path, std::string_view passphrase);

// Status replies, exactly as scripts receive them.
ombrix::SecretString create_entry(const std::string& path, std::string_view passphrase,
                                  std::string_view entry_data);
ombrix::SecretString edit_entry(const std::string& path, std::string_view passphrase,
                                std::string_view entry_data);
ombrix::SecretString fetch_entry(const std::string& path, std::string_view passphrase,
                                 const std::string& entry_name);
ombrix::SecretString fetch_entries(const std::string& path, std::string_view passphrase);

// Base64 of the file's sealed string (nonce and ciphertext), not opened; the
// empty text when there is no file.
ombrix::base64::EncodedText fetch_encrypted(const std::string& path);

// Decodes both texts, then replaces the file with the tag, salt and sealed
// string. Throws (writing nothing) when a text is not Base64 or the salt is
// not 16 bytes.
void create_db_from_remote(const std::string& path, const std::string& salt_text,
                           const ombrix::TextSource& content_text);

// Merges the remote copy into the local database and answers the merge reply.
// Throws (writing nothing) when the texts are not Base64 or the local
// database does not open.
std::string merge_db(const std::string& path, std::string_view passphrase,
                     std::string_view remote_passphrase, const std::string& salt_text,
                     const ombrix::TextSource& content_text);

// A password of `size` characters drawn from the characters of the UTF-8
// text `population` (see ombrix::encryption::generate_password).
std::string generate_password(uint32_t size, const std::string& population);

}  // namespace ombrix::service

#endif
