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

Buffer::Buffer(uint64_t max_length) : Buffer(ombrix_core::SecretString(), max_length) {}

Buffer::Buffer(ombrix_core::SecretString block, uint64_t max_length)
    : max_length(max_length), block_(std::move(block)) {
  // Growing wipes the memory given up, as its allocator wipes every block;
  // a block at least as large keeps its bytes past the area (an opening
  // reads the sealed bytes that stand there).
  if (block_.size() < max_length) block_.resize(max_length);
  buffer = reinterpret_cast<unsigned char*>(&block_[0]);
}

Buffer::~Buffer() = default;

ombrix_core::SecretString Buffer::release() {
  block_.resize(length);
  buffer = nullptr;
  length = max_length = 0;
  return std::move(block_);
}

EncryptedMessage encrypt_message(ombrix_core::SecretString message, const Key& key) {
  if (key.size() != KEY_BYTES) {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kInternal,
                          "Cannot seal with a key that is not 32 bytes long");
  }
  ensure_sodium();
  std::string nonce(NONCE_BYTES, '\0');
  randombytes_buf(&nonce[0], nonce.size());

  // Sealed in place, the ciphertext overwriting the plaintext (bench/findings.md):
  // the output area is the message's own memory.
  const size_t message_size = message.size();
  Buffer sealed(std::move(message), message_size + TAG_BYTES);
  unsigned long long sealed_length = 0;
  int result;
  {
    const Key::Reading reading(key);
    result = crypto_aead_xchacha20poly1305_ietf_encrypt(
        sealed.buffer, &sealed_length, sealed.buffer, message_size, nullptr, 0, nullptr,
        reinterpret_cast<const unsigned char*>(nonce.data()), reading.data());
  }
  wipe_used_stack();
  if (result != 0) {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kInternal, "Sealing the message failed");
  }
  sealed.length = sealed_length;
  return EncryptedMessage(sealed.release(), std::move(nonce));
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
  const size_t ciphertext_size = encrypted.ciphertext.size();
  Buffer opened(std::move(encrypted.ciphertext), ciphertext_size - TAG_BYTES);
  int result;
  {
    const Key::Reading reading(key);
    result = crypto_aead_xchacha20poly1305_ietf_decrypt(
        opened.buffer, nullptr, nullptr, opened.buffer, ciphertext_size, nullptr, 0,
        reinterpret_cast<const unsigned char*>(encrypted.nonce.data()), reading.data());
  }
  wipe_used_stack();
  // Nothing is opened unless the tag checks out first.
  if (result != 0) return false;
  opened.length = opened.max_length;
  text = opened.release();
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

// ---------------------------------------------------------------- passwords
namespace {

// The length of the well-formed UTF-8 character at the start of `bytes`
// (`size` > 0 bytes), or 1 when none starts there.
size_t character_length(const unsigned char* bytes, size_t size) {
  const unsigned char lead = bytes[0];
  size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 1;
  }
  if (size < length) return 1;
  if (bytes[1] < low || bytes[1] > high) return 1;
  for (size_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 1;
  }
  return length;
}

// Where each character of `text` starts, followed by the text's length.
std::vector<size_t> character_starts(const std::vector<char>& text) {
  std::vector<size_t> starts;
  starts.reserve(text.size() + 1);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t at = 0; at < text.size(); at += character_length(bytes + at, text.size() - at)) {
    starts.push_back(at);
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::string generate_password(uint32_t size, std::vector<char> population) {
  if (size > MAX_PASSWORD_SIZE) {
    throw ombrix_core::Failure(ombrix_core::FailureKind::kSize, "Password size must not exceed 1048576");
  }
  if (std::find(population.begin(), population.end(), '\0') != population.end()) {
    // A drawn zero would end the script's string there, silently shortening
    // the password.
    throw ombrix_core::Failure(ombrix_core::FailureKind::kBadPopulation,
                          "The population must not hold the zero character");
  }
  if (size == 0 || population.empty()) return "";
  const std::vector<size_t> starts = character_starts(population);
  ensure_sodium();
  std::vector<uint32_t> words(size);
  randombytes_buf(words.data(), words.size() * sizeof(uint32_t));

  const size_t n = starts.size() - 1;
  size_t longest = 1;
  for (size_t i = 0; i < n; ++i) longest = std::max(longest, starts[i + 1] - starts[i]);
  // Reserved whole, so that the password is never moved and left behind.
  std::string password;
  password.reserve(static_cast<size_t>(size) * longest);
  for (uint32_t word : words) {
    const size_t index = word % n;
    password.append(&population[starts[index]], starts[index + 1] - starts[index]);
  }
  sodium_memzero(words.data(), words.size() * sizeof(uint32_t));
  return password;
}

}  // namespace ombrix_enc
