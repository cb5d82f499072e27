#ifndef OMBRIX_SERVICE_SEALED_DATA_H
#define OMBRIX_SERVICE_SEALED_DATA_H

#include <cstdint>
#include <string>
#include <string_view>

#include "ombrix/base64.h"
#include "ombrix/secret.h"
#include "ombrix/text_source.h"

// Whether a database exists, its salt and sealed string as they stand, sealed
// data written and read whole, a copy made from a remote one, and passwords.
// What all commands share is said in commands.h.
namespace ombrix_service {

// Whether anything exists at `path` (links followed); false for a path too
// long to exist. Throws an ombrix_core::Failure (kStorage) when the file system
// cannot answer for another reason than that nothing is there.
bool database_exists(const std::string& path);

// Base64 of the file's salt bytes; the empty text when there is no file.
std::string fetch_salt(const std::string& path);

// The opened content, or the empty text (no file, wrong passphrase, damage).
ombrix_core::SecretString read_data(const std::string& path, std::string_view passphrase);

// Seals `content` under `passphrase` with a new salt and replaces the file.
// `content` is taken by value, so that a caller can hand over a text of many
// megabytes without a copy.
void write_data(const std::string& path, std::string_view passphrase,
                ombrix_core::SecretString content);

// Base64 of the file's sealed string (nonce and ciphertext), not opened; the
// empty text when there is no file.
ombrix_base_64::EncodedText fetch_encrypted(const std::string& path);

// Decodes both texts, then replaces the file with the tag, salt and sealed
// string. Throws (writing nothing) when a text is not Base64 or the salt is
// not 16 bytes.
void create_db_from_remote(const std::string& path, const std::string& salt_text,
                           const ombrix_core::TextSource& content_text);

// A password of `size` characters drawn from the characters of the UTF-8
// text `population` (see ombrix_enc::generate_password).
std::string generate_password(uint32_t size, const std::string& population);

}  // namespace ombrix_service

#endif
