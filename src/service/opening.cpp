#include "ombrix/service/opening.h"

#include <stdexcept>
#include <utility>

#include "ombrix/base64.h"
#include "ombrix/data/json.h"

namespace ombrix_service {

OpenedDatabase::OpenedDatabase(const std::string& path) : storage(path), key("", "") {}

bool open_document(const std::string& passphrase, OpenedDatabase& opened) {
  opened.key = ombrix_enc::derive_key(passphrase, opened.storage.read_key_salt());
  return ombrix_data::json::parse(opened.parser, opened.storage.read(opened.key),
                                  opened.document);
}

std::string decode_remote_text(std::string text, const char* what) {
  try {
    return ombrix_base_64::decode(std::move(text));
  } catch (const ombrix_base_64::Base64DecodeError& error) {
    throw std::invalid_argument(std::string("The ") + what + " text is not valid Base64: " +
                                error.what());
  }
}

}  // namespace ombrix_service
