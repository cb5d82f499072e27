#ifndef OMBRIX_ENCRYPTION_ENCRYPTION_H
#define OMBRIX_ENCRYPTION_ENCRYPTION_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ombrix/encryption/key.h"
#include "ombrix/failure.h"
#include "ombrix/secret.h"

// Key derivation (Argon2id), sealing (XChaCha20-Poly1305) and password
// generation, all on libsodium. Byte strings travel in std::string.
namespace ombrix_enc {

constexpr size_t SALT_BYTES = 16;
constexpr size_t KEY_BYTES = 32;
constexpr size_t NONCE_BYTES = 24;
constexpr size_t TAG_BYTES = 16;
constexpr unsigned long long KDF_OPS_LIMIT = 2;
constexpr size_t KDF_MEM_LIMIT = 67108864;  // 64 MiB

// A sealed message: ciphertext with its 16-byte tag last, and its nonce.
struct EncryptedMessage {
  EncryptedMessage() = default;
  EncryptedMessage(ombrix_core::SecretString ciphertext, std::string nonce);
  bool is_empty() const;  // both strings empty

  // Opened and sealed in place, so it holds the plain text on the way.
  ombrix_core::SecretString ciphertext;
  std::string nonce;
};

// Makes sure libsodium is initialised; safe to call any number of times.
void ensure_sodium();

// Argon2id (ops 2, 64 MiB) of `passphrase` under the first 16 bytes of `salt`.
// A salt shorter than 16 bytes derives nothing: the key's bytes stay empty,
// so nothing opens or seals with it. The key keeps `salt` whole. Throws a
// failure of kind kKeyDerivation when the derivation fails (its working
// memory refused, say). The key is written straight into guarded memory,
// and the stack that the derivation used is wiped.
Key derive_key(std::string_view passphrase, std::string salt);

// 16 fresh random bytes.
std::string generate_key_salt();

// Seals `message` under `key` with a fresh nonce. Throws a failure of kind
// kInternal when the key does not hold 32 bytes.
EncryptedMessage encrypt_message(ombrix_core::SecretString message, const Key& key);

// Opens `encrypted` with `key`: the message, or the empty text on any failure.
ombrix_core::SecretString decrypt_message(EncryptedMessage encrypted, const Key& key);

// decrypt_message() that tells a message that does not open (false) from
// one that opens to the empty text.
bool open_message(EncryptedMessage encrypted, const Key& key, ombrix_core::SecretString& text);

// Nonce followed by ciphertext.
std::string message_to_string(EncryptedMessage message);

// The inverse of message_to_string. A string shorter than a nonce becomes a
// message that never opens (its bytes become a short nonce, no ciphertext).
EncryptedMessage message_from_string(std::string message);

// message_from_string() of bytes in wiped memory: the ciphertext keeps their
// buffer, and with it any room beyond them.
EncryptedMessage message_from_bytes(ombrix_core::SecretString message);

}  // namespace ombrix_enc

#endif
