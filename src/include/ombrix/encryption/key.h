#ifndef OMBRIX_ENCRYPTION_KEY_H
#define OMBRIX_ENCRYPTION_KEY_H

#include <cstddef>
#include <string>
#include <string_view>

// A derived key in libsodium's guarded memory (sodium_malloc: guard pages,
// locked in RAM, left out of core dumps), with the salt it came from. Its
// bytes are readable only while a Key::Reading of it lives; otherwise the
// pages allow no access. Move-only: the bytes are never copied into ordinary
// memory, and they are wiped when the key goes.
namespace ombrix_enc {

class Key {
 public:
  // No bytes and no salt.
  Key() = default;
  // A key of `bytes` (any length; only 32 bytes seal or open) under `salt`.
  Key(std::string_view bytes, std::string salt);
  ~Key();
  Key(Key&& other) noexcept;
  Key& operator=(Key&& other) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // Guarded memory for `size` bytes, writable until the caller's Writing
  // ends; used by the derivation, which writes the key in place.
  static Key allocate(size_t size, std::string salt);

  bool is_empty() const { return size_ == 0 && salt_.empty(); }
  size_t size() const { return size_; }
  const std::string& salt() const { return salt_; }
  // Whether the bytes equal `other` (constant time for equal lengths).
  bool has_bytes(std::string_view other) const;
  bool same_bytes(const Key& other) const;

  // Read access to the bytes for the life of this object. Nested readings
  // of one key share the access; the last one ends it.
  class Reading {
   public:
    explicit Reading(const Key& key);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    const unsigned char* data() const { return key_.bytes_; }
    size_t size() const { return key_.size_; }

   private:
    const Key& key_;
  };

  // Write access for the life of this object (the derivation only).
  class Writing {
   public:
    explicit Writing(Key& key);
    ~Writing();
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
    unsigned char* data() { return key_.bytes_; }

   private:
    Key& key_;
  };

 private:
  void release() noexcept;

  unsigned char* bytes_ = nullptr;
  size_t size_ = 0;
  mutable int readers_ = 0;
  std::string salt_;
};

}  // namespace ombrix_enc

#endif
