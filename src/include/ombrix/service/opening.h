#ifndef OMBRIX_SERVICE_OPENING_H
#define OMBRIX_SERVICE_OPENING_H

#include <simdjson.h>

#include <string>

#include "ombrix/encryption/encryption.h"
#include "ombrix/storage/encrypted_storage.h"

// Steps shared by the commands that open a database document.
namespace ombrix_service {

// A database file with the key derived from its salt and its parsed document.
// `document` refers into `parser` and lives as long as this object.
struct OpenedDatabase {
  explicit OpenedDatabase(const std::string& path);
  OpenedDatabase(const OpenedDatabase&) = delete;
  OpenedDatabase& operator=(const OpenedDatabase&) = delete;

  ombrix_storage::EncryptedStorage storage;
  ombrix_enc::Key key;
  simdjson::dom::parser parser;
  simdjson::dom::element document;
};

// Derives the key from `passphrase` and the file's salt, opens the sealed
// document and parses it once. False when the opened text is no JSON (wrong
// passphrase, missing or damaged file).
bool open_document(const std::string& passphrase, OpenedDatabase& opened);

// Decodes a Base64 text handed in by a script; throws std::invalid_argument
// naming the text (`what`) and the decoder's message.
std::string decode_remote_text(std::string text, const char* what);

}  // namespace ombrix_service

#endif
