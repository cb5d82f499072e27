// Creating a database and testing a passphrase against it.
#include "ombrix/data/data.h"
#include "ombrix/data/document.h"
#include "ombrix/data/json.h"
#include "ombrix/encryption/encryption.h"
#include "ombrix/service/lifecycle.h"
#include "ombrix/storage/encrypted_storage.h"

namespace ombrix_service {

void create_db(const std::string& path, std::string_view passphrase) {
  ombrix_storage::EncryptedStorage storage(path);
  ombrix_enc::Key key = ombrix_enc::derive_key(passphrase, ombrix_enc::generate_key_salt());
  // The lock creates the missing directories above the file.
  storage.write(storage.lock(), ombrix_data::Database().serialize(), key);
}

bool check_key(const std::string& path, std::string_view passphrase) {
  ombrix_storage::EncryptedStorage storage(path);
  ombrix_enc::Key key = ombrix_enc::derive_key(passphrase, storage.read_key_salt());
  const ombrix_core::SecretString text = storage.read(key);
  // The same answer as parsing the whole text, but a vault's change log,
  // most of the text, is only scanned.
  ombrix_data::json::Parser parser;
  ombrix_data::ParsedDocument parsed;
  return ombrix_data::parse_for_entries(parser, text, parsed);
}

}  // namespace ombrix_service
