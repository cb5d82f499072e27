#include "ombrix/encryption/encryption.h"

#include <sodium.h>

#include <algorithm>
#include <utility>

namespace ombrix_enc {

namespace {

using ombrix_core::wipe;

// Wipes the stack below the caller's frame, where libsodium's derivation and
// sealing leave copies of key material in their locals. Argon2id's deepest
// frames take a few KiB; this covers them with room to spare.
void wipe_used_stack() { sodium_stackzero(32 * 1024); }

}  // namespace

EncryptedMessage::EncryptedMessage(ombrix_core::SecretString ciphertext, std::string nonce)
    : ciphertext(std::move(ciphertext)), nonce(std::move(nonce)) {}

bool EncryptedMessage::is_empty() const {
  return ciphertext.empty() && nonce.empty();
}

void ensure_sodium() {
  // A function-local static runs sodium_init exactly once, even when several
  // threads arrive together.
  static const int result = sodium_init();
  if (result < 0) {
    throw std::runtime_error("The cryptography library could not be initialised");
  }
}

Key derive_key(std::string_view passphrase, std::string salt) {
  if (salt.size() < SALT_BYTES) {
    // Only a missing or truncated file gives a short salt; such a file opens
    // to nothing whatever the key, so there is nothing to derive.
    return Key("", std::move(salt));
  }
  Key key = Key::allocate(KEY_BYTES, std::move(salt));
  int result;
  {
    Key::Writing writing(key);
    result = crypto_pwhash(writing.data(), KEY_BYTES, passphrase.data(), passphrase.size(),
                           reinterpret_cast<const unsigned char*>(key.salt().data()),
                           KDF_OPS_LIMIT, KDF_MEM_LIMIT, crypto_pwhash_ALG_ARGON2ID13);
  }
  // The derivation's last steps leave the key on the stack below this frame.
  wipe_used_stack();
  if (result != 0) {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kKeyDerivation,
                          "Key derivation failed (not enough memory)");
  }
  return key;
}

std::string generate_key_salt() {
  ensure_sodium();
  std::string salt(SALT_BYTES, '\0');
  randombytes_buf(&salt[0], salt.size());
  return salt;
}

EncryptedMessage encrypt_message(ombrix_core::SecretString message, const Key& key) {
  if (key.size() != KEY_BYTES) {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kInternal,
                          "Cannot seal with a key that is not 32 bytes long");
  }
  ensure_sodium();
  std::string nonce(NONCE_BYTES, '\0');
  randombytes_buf(&nonce[0], nonce.size());

  // Sealed in place, the ciphertext overwriting the plaintext (bench/findings.md).
  const size_t message_size = message.size();
  // Growing wipes the buffer given up, as its allocator wipes every block.
  message.resize(message_size + TAG_BYTES);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&message[0]);
  unsigned long long sealed_length = 0;
  int result;
  {
    const Key::Reading reading(key);
    result = crypto_aead_xchacha20poly1305_ietf_encrypt(
        bytes, &sealed_length, bytes, message_size, nullptr, 0, nullptr,
        reinterpret_cast<const unsigned char*>(nonce.data()), reading.data());
  }
  wipe_used_stack();
  if (result != 0) {
    wipe(message);
    throw ombrix_core::Failure(ombrix_core::FailureKind::kInternal, "Sealing the message failed");
  }
  message.resize(sealed_length);
  return EncryptedMessage(std::move(message), std::move(nonce));
}

ombrix_core::SecretString decrypt_message(EncryptedMessage encrypted, const Key& key) {
  ombrix_core::SecretString text;
  open_message(std::move(encrypted), key, text);
  return text;
}

bool open_message(EncryptedMessage encrypted, const Key& key, ombrix_core::SecretString& text) {
  text.clear();
  if (encrypted.ciphertext.size() < TAG_BYTES ||
      encrypted.nonce.size() != NONCE_BYTES || key.size() != KEY_BYTES) {
    return false;
  }
  ensure_sodium();
  // Opened in place, for the same reason; the plaintext keeps whatever
  // spare capacity the ciphertext had (the JSON parser reads the text in
  // place when 64 bytes follow it).
  ombrix_core::SecretString& opened = encrypted.ciphertext;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&opened[0]);
  int result;
  {
    const Key::Reading reading(key);
    result = crypto_aead_xchacha20poly1305_ietf_decrypt(
        bytes, nullptr, nullptr, bytes, opened.size(), nullptr, 0,
        reinterpret_cast<const unsigned char*>(encrypted.nonce.data()), reading.data());
  }
  wipe_used_stack();
  // Nothing is opened unless the tag checks out first.
  if (result != 0) return false;
  opened.resize(opened.size() - TAG_BYTES);
  text = std::move(opened);
  return true;
}

std::string message_to_string(EncryptedMessage message) {
  std::string joined = message.nonce;
  joined.append(message.ciphertext.data(), message.ciphertext.size());
  return joined;
}

EncryptedMessage message_from_string(std::string message) {
  if (message.size() < NONCE_BYTES) {
    // Too short for a nonce: a short nonce and no ciphertext never open.
    return EncryptedMessage("", std::move(message));
  }
  // The ciphertext is no secret, but it is opened in place: it goes into
  // memory that is wiped.
  return EncryptedMessage(
      ombrix_core::SecretString(message.data() + NONCE_BYTES, message.size() - NONCE_BYTES),
      message.substr(0, NONCE_BYTES));
}

EncryptedMessage message_from_bytes(ombrix_core::SecretString message) {
  if (message.size() < NONCE_BYTES) {
    return EncryptedMessage("", std::string(message.data(), message.size()));
  }
  std::string nonce(message.data(), NONCE_BYTES);
  // Moved down in place rather than copied (bench/findings.md).
  message.erase(0, NONCE_BYTES);
  return EncryptedMessage(std::move(message), std::move(nonce));
}

}  // namespace ombrix_enc
