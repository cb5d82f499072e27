/*
 * Keeps key bytes in sodium_malloc memory that is inaccessible except while a guard is alive.
 * Reading guards share a counter in the key: the first makes the memory readable and the last
 * closes it again. A Writing guard opens it for writing and on its end restores what the counter
 * calls for. An empty key has a null pointer and size 0, and the guards then do nothing.
 */
#include "ombrix/encryption/key.h"

#include <sodium.h>

#include <algorithm>
#include <new>
#include <utility>

#include "ombrix/encryption/encryption.h"

namespace ombrix_enc {

Key::Key(std::string_view bytes, std::string salt) : Key(allocate(bytes.size(), std::move(salt))) {
  if (size_ == 0) return;
  Writing writing(*this);
  std::copy(bytes.begin(), bytes.end(), writing.data());
}

Key Key::allocate(size_t size, std::string salt) {
  Key key;
  key.salt_ = std::move(salt);
  if (size == 0) return key;
  ensure_sodium();
  key.bytes_ = static_cast<unsigned char*>(sodium_malloc(size));
  if (key.bytes_ == nullptr) throw std::bad_alloc();
  key.size_ = size;
  sodium_mprotect_noaccess(key.bytes_);
  return key;
}

Key::~Key() { release(); }

Key::Key(Key&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      readers_(std::exchange(other.readers_, 0)),
      salt_(std::move(other.salt_)) {
  other.salt_.clear();
}

// The old block is freed before its pointer is overwritten, or it would leak; the self check keeps
// a self-move from freeing the key.
Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    readers_ = std::exchange(other.readers_, 0);
    salt_ = std::move(other.salt_);
    other.salt_.clear();
  }
  return *this;
}

void Key::release() noexcept {
  // sodium_free() wipes the bytes, whatever their protection, and unmaps them.
  if (bytes_ != nullptr) sodium_free(bytes_);
  bytes_ = nullptr;
  size_ = 0;
  readers_ = 0;
  salt_.clear();
}

bool Key::has_bytes(std::string_view other) const {
  if (other.size() != size_) return false;
  if (size_ == 0) return true;
  Reading reading(*this);
  return sodium_memcmp(reading.data(), other.data(), size_) == 0;
}

bool Key::same_bytes(const Key& other) const {
  if (other.size_ != size_) return false;
  if (size_ == 0) return true;
  // A key compared with itself works too: its counter goes 1, 2, then back 1, 0, and only the last
  // step closes the memory.
  const Reading mine(*this);
  const Reading theirs(other);
  return sodium_memcmp(mine.data(), theirs.data(), size_) == 0;
}

Key::Reading::Reading(const Key& key) : key_(key) {
  if (key_.bytes_ != nullptr && key_.readers_++ == 0) sodium_mprotect_readonly(key_.bytes_);
}

Key::Reading::~Reading() {
  if (key_.bytes_ != nullptr && --key_.readers_ == 0) sodium_mprotect_noaccess(key_.bytes_);
}

Key::Writing::Writing(Key& key) : key_(key) {
  if (key_.bytes_ != nullptr) sodium_mprotect_readwrite(key_.bytes_);
}

Key::Writing::~Writing() {
  if (key_.bytes_ == nullptr) return;
  // A reader that is still alive needs the memory readable after the write.
  if (key_.readers_ > 0) {
    sodium_mprotect_readonly(key_.bytes_);
  } else {
    sodium_mprotect_noaccess(key_.bytes_);
  }
}

}  // namespace ombrix_enc
