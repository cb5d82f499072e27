#ifndef OMBRIX_ENCRYPTION_ENCRYPTION_H
#define OMBRIX_ENCRYPTION_ENCRYPTION_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
// The output area of one sealing or opening: a block of `max_length` bytes,
// of which the call fills `length`. Never copied. Sealing and opening work
// in place, so the block may be the message's own memory, handed in and
// taken back by release().
struct Buffer {
  explicit Buffer(uint64_t max_length);
  // The area in `block`, grown to `max_length` bytes if it is shorter.
  Buffer(ombrix_core::SecretString block, uint64_t max_length);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // The block as a string of its `length` bytes; the buffer is empty after.
  ombrix_core::SecretString release();

  unsigned char* buffer = nullptr;
  uint64_t length = 0;
  uint64_t max_length = 0;

 private:
  ombrix_core::SecretString block_;
};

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

// The longest password generate_password() draws, in characters.
constexpr uint32_t MAX_PASSWORD_SIZE = 1048576;

// `size` characters drawn from `population`, a UTF-8 text taken as a
// sequence of characters: each random word picks the character at index
// word mod count (so a repeated character is drawn more often, and an ASCII
// population draws exactly as its bytes would). A byte that starts no
// well-formed character counts as one member. The empty text when either is
// empty. Throws an ombrix_core::Failure: kSize above MAX_PASSWORD_SIZE,
// kBadPopulation when the population holds the zero character.
std::string generate_password(uint32_t size, std::vector<char> population);

}  // namespace ombrix_enc

#endif
